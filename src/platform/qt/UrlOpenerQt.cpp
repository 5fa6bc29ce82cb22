/*
 * Checks an address by its scheme, then passes it to the injected opener or to the desktop; a
 * refused one is only logged.
 */
#include "platform/qt/UrlOpenerQt.h"

#include <QDesktopServices>
#include <QUrl>

#include <iostream>

namespace qtfront {

bool UrlOpenerQt::allowed(const std::string& url) {
    QUrl u(QString::fromStdString(url), QUrl::TolerantMode);
    if (!u.isValid()) return false;
    const QString scheme = u.scheme().toLower();
    // These schemes carry no host, so the text after the colon must exist: a bare "tel:" is
    // refused.
    if (scheme == "tel" || scheme == "mailto") return !u.path().isEmpty();
    if (scheme == "http" || scheme == "https") return !u.host().isEmpty();
    return false;
}

void UrlOpenerQt::open(const std::string& url) {
    if (!allowed(url)) {
        std::cerr << "tormello: not opening \"" << url << "\"\n";
        return;
    }
    if (desktop_) {
        desktop_->open(url);
        return;
    }
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::TolerantMode));
}

}  // namespace qtfront
