// The engine linked into the program: the tests' library, which links
// QtWebEngine anyway.
#include "platform/qt/WebEngineView.h"
#include "platform/qt/WebEngineViewQt.h"

namespace qtfront {

std::unique_ptr<WebEngineView> WebEngineView::create(QWidget* host, Hooks hooks, std::string&) {
    return std::make_unique<WebEngineViewQt>(host, std::move(hooks));
}

}  // namespace qtfront
