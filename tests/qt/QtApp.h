#pragma once
// One application object for the whole suite (fonts, widgets and the web
// engine need it); the suite runs on the offscreen platform.
#include <QApplication>

#include "platform/qt/WebSurfaceQt.h"

inline QApplication& qtApp() {
    static int argc = 1;
    static char name[] = "qt_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        qtfront::WebSurfaceQt::prepareEngine();
        return new QApplication(argc, argv);
    }();
    return *a;
}
