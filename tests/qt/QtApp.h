#pragma once
// One application object for the whole suite (fonts and widgets need it);
// the suite runs on the offscreen platform.
#include <QApplication>

inline QApplication& qtApp() {
    static int argc = 1;
    static char name[] = "qt_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}
