#pragma once
// A whole app on the virtual clock, for app tests.
//
// Each test gets fresh Globals, the test services (packaged assets, a fresh
// storage folder, a scripted HTTP client) and, after startApp(), the root
// created the way the front ends create it and added to the stage.
//
// The remote configuration is held back by default (its request never
// answers), so a test drives the start-up chain itself: signUp() stores a
// province, then root->checkFacebook() builds the main screen. Set
// `holdConfig = false` before startApp() to let InitConfig run against
// whatever the test scripted on `http`.
//
//   class MyTest : public AppFixture {};
//   TEST_F(MyTest, Something) {
//       device.os = "iPhone OS 7.0.4 iPhone5,2";   // before startApp()
//       startApp();
//       signUp();
//       root->checkFacebook();
//       advance(1000);
//   }
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Tormello.h"
#include "platform/headless/HttpClientScripted.h"
#include "platform/headless/TestServices.h"
#include "runtime/display/MovieClip.h"
#include "runtime/display/Stage.h"
#include "runtime/display/TextField.h"
#include "runtime/events/Event.h"
#include "runtime/services/Runtime.h"
#include "zz/Globals.h"
#include "zz/SqlDb.h"

class AppFixture : public ::testing::Test {
protected:
    // The device the app sees; change before startApp() (or services()).
    rt::DeviceFacts device;
    // Screen size for the stage; 0 takes the device's resolution.
    int screenW = 0, screenH = 0;
    bool holdConfig = true;

    void SetUp() override { Globals::reset(); }

    void TearDown() override {
        if (root && services_) {
            if (auto* p = root->parent()) p->removeChild(root.get());
        }
        root.reset();
        if (services_) services_->setHttp(nullptr);
        http_.reset();
        services_.reset();
        Globals::reset();
    }

    // The services, made on first use from `device` and the screen size.
    headless::TestServices& services() {
        if (!services_) {
            headless::TestServicesOptions options;
            options.device = device;
            if (screenW > 0) options.device.screenResolutionX = screenW;
            if (screenH > 0) options.device.screenResolutionY = screenH;
            services_ = std::make_unique<headless::TestServices>(options);
            http_ = std::make_unique<headless::HttpClientScripted>(services_->clock());
            services_->setHttp(http_.get());
        }
        return *services_;
    }
    headless::HttpClientScripted& http() {
        services();
        return *http_;
    }
    rt::Stage& stage() { return services().stage(); }
    void advance(double ms) { services().advance(ms); }

    // Creates the root as the front ends do and puts it on the stage.
    std::shared_ptr<Tormello> startApp() {
        services();
        if (holdConfig) {
            // Never answers: InitConfig stays waiting.
            http_->handle(Globals::configUrl, [](const rt::HttpRequest&) { return rt::HttpResponse{}; }, 1e12);
        }
        root = Tormello::create();
        stage().addChild(root);
        return root;
    }

    // The user counts as registered (a province is stored).
    void signUp(const std::string& provinceId = "1") {
        ASSERT_TRUE(root) << "startApp() first";
        root->sqlDb->saveUserData("provincia_id", provinceId);
    }

    // A registered start up to the live map's ready handling: the page
    // loaded, the ready event heard.
    void toTheReadyMap() {
        startApp();
        signUp();
        advance(1);
        ASSERT_TRUE(root->gmap);
        services().webViews().last()->complete();
        advance(2000);
        ASSERT_TRUE(root->mapIsReady);
    }

    // A province list as the configuration gives it.
    static void setProvinces(const std::string& pElements) {
        auto doc = std::make_shared<pugi::xml_document>();
        doc->load_string(("<main><province>" + pElements + "</province></main>").c_str());
        Globals::provinceListDoc = doc;
        Globals::provinceList.clear();
        for (pugi::xml_node p : doc->child("main").child("province").children("p"))
            Globals::provinceList.push_back(p);
    }

    // Presses and releases the pointer at the centre of the object, as a tap.
    void tap(const rt::DisplayObjectPtr& object) {
        ASSERT_TRUE(object);
        rt::Rect r = object->getBounds(nullptr);
        const double x = r.x + r.width / 2, y = r.y + r.height / 2;
        stage().pointerDown(x, y);
        stage().pointerUp(x, y);
    }

    // A child of the root by a "a/b/c" path, typed.
    template <class T = rt::DisplayObject>
    std::shared_ptr<T> at(const std::string& path) const {
        return std::dynamic_pointer_cast<T>(root->findByPath(path));
    }
    rt::MovieClipPtr clip(const std::string& path) const { return at<rt::MovieClip>(path); }
    std::string textOf(const std::string& path) const {
        auto field = at<rt::TextField>(path);
        return field ? field->text() : std::string("<no field " + path + ">");
    }

    std::shared_ptr<Tormello> root;

private:
    std::unique_ptr<headless::TestServices> services_;
    std::unique_ptr<headless::HttpClientScripted> http_;
};
