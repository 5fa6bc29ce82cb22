// Follow-me: the position source, the two-second pan, the my-position
// marker, what ends it, and the background/foreground rules.
#include <cmath>
#include <limits>

#include "AppFixture.h"
#include "gmaps/Map.h"
#include "gmaps/overlays/Marker.h"
#include "zz/GeoLoc.h"
#include "zz/SearchBar.h"

namespace {

// Left open after the bracket: pans() matches it as a prefix whatever the coordinates, and panTo()
// completes it for exact comparison.
const std::string PAN = "javascript: mapinstance.panTo(new google.maps.LatLng(";

class FollowMeTest : public AppFixture {
  protected:
    // Brings the app to the main screen with the map live. The province must be stored before
    // checkFacebook(), which needs it to build that screen. The last call throws away the
    // statements written during start-up, so each test begins with an empty list.
    void mainScreen() {
        startApp();
        signUp();
        root->checkFacebook();
        root->closePopup();
        root->gmap->hideMapBitmap();
        advance(1500);
        statements();
    }
    common::GeolocationFake& source() { return services().geolocation(); }
    rt::MovieClipPtr button() { return root->toolbar->followme_btn; }
    // Taking the statements also empties the list, so each call returns only what was written
    // since the previous one. Tests call it without using the result to discard earlier output.
    std::vector<std::string> statements() { return services().webViews().takeStatements(); }
    int pans(const std::vector<std::string>& s) {
        int n = 0;
        // rfind() with position 0 can match only at the start of the text, and the comparison adds
        // 0 or 1.
        for (const auto& t : s) n += t.rfind(PAN, 0) == 0;
        return n;
    }
    static std::string panTo(const std::string& latLng) { return PAN + latLng + ", false));"; }
    // The space after the last semicolon belongs to the statement; the comparisons are exact.
    static std::string place(const std::string& latLng) {
        return "javascript: marker1.setPosition(new google.maps.LatLng(" + latLng + ", false)); ";
    }
};

TEST_F(FollowMeTest, WithoutASourceTheFixedPositionStandsInAtOnceAndEveryTwoSeconds) {
    source().supported = false;
    mainScreen();
    tap(button());
    EXPECT_TRUE(root->isFollowing);
    EXPECT_EQ(button()->currentFrame(), 1);
    ASSERT_TRUE(root->myMarker);
    EXPECT_EQ(root->myMarker->name, "marker1");
    ASSERT_TRUE(root->myMarker->options().position);
    EXPECT_DOUBLE_EQ(root->myMarker->options().position->lat(), 44.69277931);
    EXPECT_DOUBLE_EQ(root->myMarker->options().position->lng(), 10.62931454);
    EXPECT_EQ(root->myMarker->options().icon, "icons/icon-mypos.png");
    EXPECT_FALSE(root->myGeoLoc->geoActive) << "no source to be active";
    EXPECT_EQ(statements(), std::vector<std::string>{panTo("44.69277931, 10.62931454")})
        << "the marker sends nothing when made: the first tick pans only";
    advance(1999);
    EXPECT_TRUE(statements().empty());
    advance(1);
    EXPECT_EQ(statements(), std::vector<std::string>{panTo("44.69277931, 10.62931454")});
    advance(2000);
    EXPECT_EQ(pans(statements()), 1);
}

TEST_F(FollowMeTest, TheSourceFeedsTheMarkerAndTheTimerPansToTheLatestPoint) {
    mainScreen();
    tap(button());
    EXPECT_TRUE(source().started());
    EXPECT_DOUBLE_EQ(source().requestedInterval(), 5000) << "geoRefreshInterval, in milliseconds";
    EXPECT_TRUE(root->myGeoLoc->geoActive);
    EXPECT_TRUE(statements().empty()) << "no position yet: no pan";
    advance(2000);
    EXPECT_TRUE(statements().empty()) << "the timer ticks without panning";

    source().deliver({44.7, 10.6, 3});
    ASSERT_TRUE(root->myMarker) << "made at the first position";
    EXPECT_TRUE(statements().empty()) << "making the marker sends nothing";
    EXPECT_NEAR(root->myGeoLoc->getLastSpeed(), 10.8, 1e-9);
    advance(2000);
    EXPECT_EQ(statements(), std::vector<std::string>{panTo("44.7, 10.6")});
    auto marker = root->myMarker;
    source().deliver({44.71, 10.61, 0});
    EXPECT_EQ(root->myMarker, marker) << "moved, not made again";
    EXPECT_EQ(statements(), std::vector<std::string>{place("44.71, 10.61")})
        << "the next update gives the page's marker its position";
    advance(2000);
    EXPECT_EQ(statements(), std::vector<std::string>{panTo("44.71, 10.61")});
    advance(2000);
    EXPECT_EQ(statements(), std::vector<std::string>{panTo("44.71, 10.61")})
        << "the same point again";
}

TEST_F(FollowMeTest, PositionsThatAreNotNumbersAreDropped) {
    mainScreen();
    tap(button());
    int updates = 0;
    root->myGeoLoc->addEventListener(GeoLoc::EVENT_GEO_UPDATE, [&](rt::Event&) { ++updates; });
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Latitude and longitude are each tried alone, since one bad coordinate is enough to drop the
    // position.
    source().deliver({nan, 10.6, 1});
    source().deliver({44.7, nan, 1});
    EXPECT_EQ(updates, 0);
    EXPECT_FALSE(root->myGeoLoc->getLastPoint());
    EXPECT_FALSE(root->myMarker);
    source().deliver({44.7, 10.6, 1});
    // Dropped as a whole: were its speed of 9 taken without the point, the last speed would be
    // 32.4 instead of 3.6.
    source().deliver({nan, 11, 9});
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(root->myGeoLoc->getLastPoint(), std::make_pair(44.7, 10.6)) << "unchanged";
    EXPECT_NEAR(root->myGeoLoc->getLastSpeed(), 3.6, 1e-9);
}

TEST_F(FollowMeTest, PressedTwiceItGoesOffAndStopsTheSource) {
    mainScreen();
    tap(button());
    source().deliver({44.7, 10.6, 0});
    tap(button());
    EXPECT_FALSE(root->isFollowing);
    EXPECT_EQ(button()->currentFrame(), 2);
    EXPECT_FALSE(source().started());
    EXPECT_FALSE(root->myGeoLoc->geoActive);
    statements();
    // Three timer periods, so a timer that was still running would have panned.
    advance(6000);
    EXPECT_TRUE(statements().empty()) << "the timer is stopped";
    // Delivered while follow-me is off. The last point must stay the old one, which the restart
    // below then pans to.
    source().deliver({45, 11, 0});
    EXPECT_EQ(root->myGeoLoc->getLastPoint(), std::make_pair(44.7, 10.6)) << "no longer listening";
    EXPECT_TRUE(root->myMarker) << "the marker stays on the page";

    tap(button());
    EXPECT_TRUE(source().started()) << "on again: the source restarts";
    EXPECT_EQ(source().startCount(), 2);
    // Unlike the first press, this one pans without waiting for the source, because a point is
    // already known.
    EXPECT_EQ(statements(), std::vector<std::string>{panTo("44.7, 10.6")})
        << "at once, to the last point";
}

TEST_F(FollowMeTest, DraggingTheMapEndsItOnlyOnceAPositionIsKnown) {
    mainScreen();
    // The page reports a moved map by navigating to a special address under hostUrl. The test
    // imitates that navigation, and enableListenDragMap() comes first so that the app listens for
    // it.
    auto drag = [&] {
        services().webViews().last()->navigate(Globals::hostUrl + "center_changed_event");
    };
    root->gmap->enableListenDragMap();
    tap(button());
    // Before any position has arrived a drag leaves follow-me on; the same drag after the delivery
    // below ends it.
    drag();
    EXPECT_TRUE(root->isFollowing);
    source().deliver({44.7, 10.6, 0});
    drag();
    EXPECT_FALSE(root->isFollowing);
    EXPECT_EQ(button()->currentFrame(), 2);
    EXPECT_FALSE(source().started());
    drag();
    EXPECT_FALSE(root->isFollowing) << "nothing more while off";
}

TEST_F(FollowMeTest, SectionScreensEndItTheMapSectionDoesNot) {
    mainScreen();
    tap(button());
    source().deliver({44.7, 10.6, 0});
    // The map section comes first because it must leave everything running; the weather section
    // then has something to end.
    root->goSection(nullptr, "mappa");
    EXPECT_TRUE(root->isFollowing);
    EXPECT_TRUE(source().started());
    root->goSection(nullptr, "meteo");
    EXPECT_FALSE(root->isFollowing);
    EXPECT_FALSE(source().started());
    EXPECT_EQ(button()->currentFrame(), 2);
}

TEST_F(FollowMeTest, BackgroundStopsTheSourceButFollowMeStaysOnWithoutRestarting) {
    mainScreen();
    tap(button());
    source().deliver({44.7, 10.6, 0});
    statements();
    stage().deactivate();
    EXPECT_FALSE(source().started());
    EXPECT_TRUE(root->isFollowing);
    EXPECT_EQ(button()->currentFrame(), 1);
    advance(2000);
    EXPECT_EQ(statements(), std::vector<std::string>{panTo("44.7, 10.6")}) << "the timer runs on";
    stage().activate();
    EXPECT_FALSE(source().started()) << "coming back restarts nothing";
    // The source is stopped, so this position goes nowhere and the pan that follows still aims at
    // the old point.
    source().deliver({45, 11, 0});
    advance(2000);
    EXPECT_EQ(pans(statements()), 1);
    EXPECT_EQ(root->myGeoLoc->getLastPoint(), std::make_pair(44.7, 10.6)) << "no new positions";
    // Two presses are needed because follow-me is still on: the first turns it off, the second
    // turns it on and starts the source.
    tap(button());
    tap(button());
    EXPECT_TRUE(source().started()) << "off and on again";
    source().deliver({45, 11, 0});
    EXPECT_EQ(root->myGeoLoc->getLastPoint(), std::make_pair(45.0, 11.0));
}

TEST_F(FollowMeTest, TheMarkerIsShownWhenTheMapTurnsIntoItsPicture) {
    mainScreen();
    // With no marker made yet, hiding it must write nothing to the page.
    root->myPosMarkerSetVisible(false);
    EXPECT_TRUE(statements().empty()) << "no marker yet";
    tap(button());
    source().deliver({44.7, 10.6, 0});
    statements();
    root->myPosMarkerSetVisible(false);
    EXPECT_EQ(statements(), std::vector<std::string>{"javascript: marker1.setVisible(false); "});
    // The marker was hidden just above, so the statement that shows it again can only come from
    // this call. It must be the first one; what follows it is left open.
    root->gmap->showMapBitmap();
    const auto s = statements();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s[0], "javascript: marker1.setVisible(true); ");
}

}  // namespace
