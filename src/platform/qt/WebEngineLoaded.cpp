// The engine loaded from its module beside the program, when the window
// first asks for a view.
#include <dlfcn.h>

#include <QCoreApplication>
#include <QOpenGLContext>

#include <iostream>

#include "platform/common/AssetsDir.h"
#include "platform/qt/WebEngineView.h"

// Qt Gui exports these with its public interface but declares them only in
// a private header. They are what QGuiApplication calls at its start when
// Qt::AA_ShareOpenGLContexts is set.
QOpenGLContext* qt_gl_global_share_context();
void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace qtfront {

namespace {

// The engine composites through OpenGL in contexts shared with the
// window's. Loaded before the application object, it would have Qt make
// the shared context at the start, before the first frame; made here, it
// costs the first web view instead. The window's own painting needs none.
void shareOpenGLContexts() {
    if (qt_gl_global_share_context()) return;
    auto* context = new QOpenGLContext(QCoreApplication::instance());
    // Without OpenGL the engine draws in software; the context stays unmade.
    context->create();
    qt_gl_set_global_share_context(context);
    // Widgets that draw through OpenGL share with it when the attribute is
    // set. Qt warns that it belongs before the application object; here it
    // comes after on purpose, with the context it stands for.
    QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qInstallMessageHandler(previous);
}

WebEngineEntry engineEntry(std::string& error) {
    static WebEngineEntry entry = nullptr;
    static std::string failure;
    static bool tried = false;
    if (!tried) {
        tried = true;
        shareOpenGLContexts();
        const std::string path = common::programDir() + "/" + WEB_ENGINE_MODULE;
        if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            // Never unloaded: the engine keeps threads and processes to the end.
            entry = reinterpret_cast<WebEngineEntry>(::dlsym(module, WEB_ENGINE_ENTRY));
            if (!entry) failure = path + " has no web engine in it";
        } else {
            failure = ::dlerror();
        }
        if (!entry)
            std::cerr << "tormello: no web views: cannot load the web engine: " << failure << "\n";
    }
    error = failure;
    return entry;
}

}  // namespace

std::unique_ptr<WebEngineView> WebEngineView::create(QWidget* host, Hooks hooks,
                                                     std::string& error) {
    WebEngineEntry entry = engineEntry(error);
    if (!entry) return nullptr;
    return std::unique_ptr<WebEngineView>(entry(host, &hooks));
}

}  // namespace qtfront
