// The entry of the web engine module.
#include <type_traits>

#include "platform/qt/WebEngineViewQt.h"

extern "C" __attribute__((visibility("default"))) qtfront::WebEngineView* tormello_web_engine_view(
    QWidget* host, qtfront::WebEngineView::Hooks* hooks) {
    return new qtfront::WebEngineViewQt(host, std::move(*hooks));
}

// Checked where the window looks the entry up.
static_assert(std::is_same_v<decltype(&tormello_web_engine_view), qtfront::WebEngineEntry>);
