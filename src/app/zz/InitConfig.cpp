#include "zz/InitConfig.h"

void InitConfig::checkInit() { state_ = State::Fetching; }
void InitConfig::updateCatAndPoiList(std::function<void()> done) {
    if (done) done();
}
void InitConfig::enterOfflineMode(rt::Event*) {}
void InitConfig::closeapp(rt::Event*) {}
bool InitConfig::parseConfig(const std::shared_ptr<pugi::xml_document>&) { return false; }
void InitConfig::onConfigReceived(const std::string&) {}
void InitConfig::fallBackOffline() {}
void InitConfig::configDone() {}
