#include "platform/qt/UrlOpenerQt.h"

#include <QDesktopServices>
#include <QUrl>

namespace qtfront {

void UrlOpenerQt::open(const std::string& url) {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

}  // namespace qtfront
