#include "zz/MapNative.h"

#include "Tormello.h"
#include "UIWebView/UIWebView.h"
#include "runtime/services/Runtime.h"
#include "runtime/time/Clock.h"
#include "zz/Globals.h"

void MapNative::setUiWebView(const std::shared_ptr<UIWebView>& view) { native_ = view; }

void MapNative::loadMapHTML() {
    eventPrefix = "as3:";
    if (!native_) return;
    const long long nowMs =
        rt::Runtime::services().clock ? static_cast<long long>(rt::Runtime::clock().wallNowMs()) : 0;
    native_->loadURL(Globals::mapUrl + "?idprov=" + std::to_string(Globals::provinciaSelectedId) +
                     "&nc=" + std::to_string(nowMs));
}

void MapNative::sendToWebView(const std::string& statement) {
    if (native_) native_->evalJs(statement);
}

void MapNative::showMapBitmap() {
    if (isOnBitmapMode) return;
    if (Globals::myRoot) Globals::myRoot->myPosMarkerSetVisible(true);
    drawPlainArea();
    if (native_) native_->setStage(nullptr);
    isOnBitmapMode = true;
}

void MapNative::hideMapBitmap() {
    if (!isOnBitmapMode) return;
    graphics().clear();
    if (native_) native_->setStage(rt::Runtime::services().stage);
    isOnBitmapMode = false;
}
