/*
 * Emulates the native extension by mapping function names onto a WebSurfaceQt. initWebView makes
 * the surface and hooks its callbacks; before that, only the viewport is remembered and other
 * functions have no effect. What the engine signals goes through report(), which posts STATUS
 * events to the clock, so listeners do not run inside an engine callback. dispose() is final:
 * later calls answer null and reports still waiting are dropped.
 */
#include "platform/qt/NativeWebViewExtensionQt.h"

#include <cmath>
#include <cstdio>

#include <QVariantList>

#include "runtime/display/BitmapData.h"
#include "runtime/events/EventTypes.h"
#include "runtime/time/Clock.h"

namespace qtfront {

namespace {

constexpr std::string_view AS3_SCHEME = "as3:";

// A missing argument or one of another type reads as empty text, and as 0 in numberArg, so a
// malformed call does not throw here.
std::string textArg(const std::vector<nlohmann::json>& args, size_t i) {
    return i < args.size() && args[i].is_string() ? args[i].get<std::string>() : std::string();
}

double numberArg(const std::vector<nlohmann::json>& args, size_t i) {
    return i < args.size() && args[i].is_number() ? args[i].get<double>() : 0;
}

}  // namespace

NativeWebViewExtensionQt::NativeWebViewExtensionQt(rt::Clock& clock,
                                                   WebSurfaceQt::Placement placement,
                                                   double pointScale)
    : clock_(clock), placement_(placement), pointScale_(pointScale) {
    placement_.density = pointScale_;
}

NativeWebViewExtensionQt::~NativeWebViewExtensionQt() {
    *alive_ = false;
}

nlohmann::json NativeWebViewExtensionQt::call(const std::string& function,
                                              const std::vector<nlohmann::json>& args) {
    if (disposed_) return nullptr;
    if (function == "initWebView") {
        // A repeated initWebView keeps the existing surface and its page.
        if (surface_) return nullptr;
        surface_ = std::make_unique<WebSurfaceQt>(placement_);
        surface_->onNavigation = [this](const QUrl& url) { return navigationAllowed(url); };
        surface_->onLoadFinished = [this](bool ok) {
            // The engine ends a navigation stopped here as a failed load.
            const bool cancelled = cancelledSinceLoad_;
            cancelledSinceLoad_ = false;
            if (ok) report("FINISH_LOAD", "");
            if (ok || !cancelled) report("RESPONSE_RETURN", ok ? "complete" : "error");
        };
        // Applies a viewport that was set before the surface existed. With a scale of 2, the
        // points 10, 20, 100, 50 become the rectangle 20, 40, 200, 100.
        surface_->setRect(QRectF(points_.x() * pointScale_, points_.y() * pointScale_,
                                 points_.width() * pointScale_, points_.height() * pointScale_));
        return nullptr;
    }
    if (function == "setWebViewViewPort") {
        points_ =
            QRectF(numberArg(args, 0), numberArg(args, 1), numberArg(args, 2), numberArg(args, 3));
        if (surface_)
            surface_->setRect(QRectF(points_.x() * pointScale_, points_.y() * pointScale_,
                                     points_.width() * pointScale_,
                                     points_.height() * pointScale_));
        return nullptr;
    }
    if (!surface_)
        return function == "evalJs" || function == "getLocation" ? nlohmann::json("")
                                                                 : nlohmann::json();
    if (function == "addToSuperView" || function == "removeFromSuperView") {
        surface_->setShown(function == "addToSuperView");
    } else if (function == "loadURL") {
        surface_->load(QUrl(QString::fromStdString(textArg(args, 0))));
    } else if (function == "evalJs") {
        // Passed on before it is evaluated, so a statement is noted even if the page does not
        // answer in time.
        if (onStatement) onStatement(textArg(args, 0));
        return textOf(
            surface_->evaluate(QString::fromStdString(textArg(args, 0)), EVAL_TIMEOUT_MS));
    } else if (function == "getLocation") {
        return surface_->location();
    }
    return nullptr;
}

nlohmann::json NativeWebViewExtensionQt::callWithPicture(const std::string& function,
                                                         rt::BitmapData& picture,
                                                         const std::vector<nlohmann::json>& args) {
    // Other names fall through to call(). Without a surface the picture is left as it was.
    if (function != "drawWebViewToBitmapData") return call(function, args);
    if (!disposed_ && surface_) surface_->grabInto(picture);
    return nullptr;
}

void NativeWebViewExtensionQt::dispose() {
    disposed_ = true;
    if (!surface_) return;
    // The callbacks capture `this`, so they are dropped before anything else is done to the
    // surface.
    surface_->onNavigation = nullptr;
    surface_->onLoadFinished = nullptr;
    surface_->setShown(false);
    // Deletion is left to the event loop, so the surface is not destroyed beneath one of its own
    // calls. release() also empties surface_, so a second dispose() returns early.
    surface_.release()->deleteLater();
}

bool NativeWebViewExtensionQt::navigationAllowed(const QUrl& url) {
    std::string address = WebSurfaceQt::encoded(url);
    if (address.rfind(AS3_SCHEME, 0) == 0) {
        // For "as3:close" the level sent is "close". Returning false keeps the page where it is,
        // and the flag tells onLoadFinished to expect the failed load.
        report("JS_TRIGGER_AS3", address.substr(AS3_SCHEME.size()));
        cancelledSinceLoad_ = true;
        return false;
    }
    report("LOCATION_CHANGE", address);
    return true;
}

bool NativeWebViewExtensionQt::report(const std::string& code, const std::string& level) {
    if (disposed_) return false;
    std::weak_ptr<bool> alive = alive_;
    clock_.post([this, alive, code, level] {
        // Checked again because the object may have been disposed or destroyed since the report
        // was posted. The weak flag is looked at first, as disposed_ can be read only while the
        // object exists.
        if (auto a = alive.lock(); !a || !*a || disposed_) return;
        rt::StatusEvent e(rt::EventType::STATUS, code, level);
        dispatchEvent(e);
    });
    return true;
}

std::string NativeWebViewExtensionQt::textOf(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::UnknownType:
        // Nothing and null both become empty text, also inside a list.
        case QMetaType::Nullptr:
            return {};
        case QMetaType::Bool:
            return value.toBool() ? "true" : "false";
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::Double: {
            double d = value.toDouble();
            if (std::isnan(d)) return "NaN";
            if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
            char buf[32];
            for (int precision = 1; precision <= 17; ++precision) {
                std::snprintf(buf, sizeof buf, "%.*g", precision, d);
                if (std::strtod(buf, nullptr) == d) break;
            }
            return buf;
        }
        case QMetaType::QVariantList: {
            // Items are joined as JavaScript turns an array into text, nested lists included:
            // [true, null, ["a", "b"]] gives "true,,a,b".
            std::string out;
            const auto list = value.toList();
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (i) out += ",";
                out += textOf(list[i]);
            }
            return out;
        }
        case QMetaType::QVariantMap:
            return "[object Object]";
        default:
            return value.toString().toStdString();
    }
}

}  // namespace qtfront
