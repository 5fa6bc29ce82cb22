#pragma once
// The base of every content page: a backdrop over the content area, the
// section header (title, icon, back and next arrows, the strip that fills
// the iOS 7 status-bar gap), a band of snow on the navigation bar's top
// edge, and a slot for the touch list that holds the page's content.
//
// A page builds itself when it is first added to the stage, not in its
// constructor: init makes the frame and then calls the page's customInit.
#include <memory>
#include <string>

#include "runtime/display/MovieClip.h"
#include "runtime/display/Sprite.h"
#include "runtime/ui/TouchList.h"

class PageGen : public rt::Sprite {
  public:
    PageGen();
    ~PageGen() override;

    void setHeaderVisible(bool visible);

    // For the navigation and tests: the frame, its header, the list and the snow band.
    rt::MovieClipPtr frame() const { return bg; }
    rt::MovieClipPtr header() const;
    rt::TouchListPtr touchList() const { return list; }
    rt::MovieClipPtr snow() const { return snowFooter; }
    bool isBuilt() const { return built_; }

  protected:
    virtual void customInit() {}
    void hideBackButton();
    // The iOS 7 gap: the header 40 units lower with its spacer above it
    // (on the frame given); elsewhere the spacer hidden.
    void placeIos7Gap(const std::string& spacerFrame = "");
    // Header set-up most pages share.
    void setHeader(const std::string& title, double titleX, const std::string& iconFrame,
                   const std::string& bgFrame, bool backShown, bool nextShown);
    // Scales the content clip like the page and centres it horizontally.
    static void centre(const rt::DisplayObjectPtr& content);
    // The list from the header's bottom edge down to the navigation bar,
    // holding the content.
    void makeList(const rt::DisplayObjectPtr& content);
    // The header's height in screen pixels.
    double headerHeightOnScreen() const;
    // The back arrow slides the page out again.
    void backSlidesOut();

    rt::MovieClipPtr bg;
    rt::TouchListPtr list;
    rt::MovieClipPtr snowFooter;

  private:
    void init();
    rt::ListenerId addedListener_ = 0;
    bool built_ = false;
};
