#pragma once
// One application object for the whole suite (fonts, widgets and the web
// engine need it); the suite runs on the offscreen platform. It is taken
// down at the end of the run, after the objects the tests left for later
// deletion: the web engine must not outlive the application.
#include <gtest/gtest.h>

#include <QApplication>

inline QApplication*& qtAppPointer() {
    static QApplication* a = nullptr;
    return a;
}

class QtAppEnvironment : public ::testing::Environment {
  public:
    void TearDown() override {
        QApplication*& a = qtAppPointer();
        if (!a) return;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        delete a;
        a = nullptr;
    }
};

inline QApplication& qtApp() {
    static int argc = 1;
    static char name[] = "qt_tests";
    static char* argv[] = {name, nullptr};
    QApplication*& a = qtAppPointer();
    if (!a) {
        a = new QApplication(argc, argv);
        ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);
    }
    return *a;
}
