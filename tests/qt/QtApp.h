#pragma once
// One application object for the whole suite (fonts, widgets and the web
// engine need it); the suite runs on the offscreen platform. It is taken
// down at the end of the run, after the objects the tests left for later
// deletion: the web engine must not outlive the application.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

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

// A test with the application and a folder of its own, gone at the end.
class QtFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        qtApp();
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "tormello-qt-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};
