#include "zz/StreetIndexCache.h"

#include <future>
#include <thread>
#include <vector>

#include "zz/Globals.h"

namespace {

struct State {
    // The copy that was indexed, and the list it was copied from, known by
    // its storage and size (a list assigned in place keeps its storage: its
    // ends are compared too).
    std::shared_ptr<const std::vector<StreetData>> list;
    const StreetData* data = nullptr;
    std::size_t size = 0;
    std::future<std::shared_ptr<const StreetIndex>> building;
    std::shared_ptr<const StreetIndex> ready;
};

State& state() {
    static State s;
    return s;
}

bool isTheList(const State& s) {
    const auto& list = Globals::streetNamesList;
    if (!s.list || list.data() != s.data || list.size() != s.size) return false;
    return list.empty() || (list.front() == s.list->front() && list.back() == s.list->back());
}

void copyTheList(State& s) {
    if (s.building.valid()) s.building.wait();
    s.building = {};
    StreetIndexCache::release(std::move(s.ready));
    // Whoever lets go last frees the old copy: not the event thread.
    if (s.list) std::thread([old = std::move(s.list)]() mutable { old.reset(); }).detach();
    s.list = std::make_shared<const std::vector<StreetData>>(Globals::streetNamesList);
    s.data = Globals::streetNamesList.data();
    s.size = Globals::streetNamesList.size();
}

}  // namespace

void StreetIndexCache::listArrived() {
    State& s = state();
    copyTheList(s);
    s.building = std::async(std::launch::async, [list = s.list] {
        auto index = std::make_shared<StreetIndex>();
        index->build(list);
        return std::shared_ptr<const StreetIndex>(std::move(index));
    });
}

std::shared_ptr<const StreetIndex> StreetIndexCache::current() {
    if (Globals::streetNamesList.empty()) return nullptr;
    State& s = state();
    if (isTheList(s)) {
        if (s.building.valid()) s.ready = s.building.get();
        if (s.ready) return s.ready;
    }
    copyTheList(s);
    auto index = std::make_shared<StreetIndex>();
    index->build(s.list);
    s.ready = index;
    return s.ready;
}

void StreetIndexCache::release(std::shared_ptr<const StreetIndex> index) {
    if (!index || index.use_count() > 1) return;
    std::thread([old = std::move(index)]() mutable { old.reset(); }).detach();
}

bool StreetIndexCache::announced() {
    const State& s = state();
    return isTheList(s) && (s.building.valid() || s.ready);
}

void StreetIndexCache::reset() {
    State& s = state();
    if (s.building.valid()) s.building.wait();
    s = State{};
}
