#pragma once
// The web engine view over QtWebEngine: navigations put to the hooks before
// they start, "as3:" page events that never load, new windows kept in the
// view as on a phone.
#include <QPointer>

#include "platform/qt/WebEngineView.h"

class QWebEngineView;

namespace qtfront {

class WebEngineViewQt : public WebEngineView {
  public:
    WebEngineViewQt(QWidget* host, Hooks hooks);
    ~WebEngineViewQt() override;

    QWidget* widget() const override;
    void load(const QUrl& url) override;
    void runJavaScript(const QString& statement,
                       std::function<void(const QVariant&)> done) override;
    QUrl url() const override;
    void setZoomFactor(double factor) override;

  private:
    // Once, before the engine's first object: the "as3:" scheme and the
    // sandbox's conditions.
    static void prepare();

    Hooks hooks_;
    QPointer<QWebEngineView> view_;
};

}  // namespace qtfront
