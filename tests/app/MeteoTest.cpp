// The weather screen: the request and its local copy, the two-minute rule
// shared by every province, the tabs and their choice, the rows with their
// icons, and feeds that are odd or short.
#include <chrono>
#include <cmath>
#include <map>
#include <thread>

#include "AppFixture.h"
#include "runtime/display/Bitmap.h"
#include "runtime/display/BitmapData.h"
#include "runtime/ui/TouchList.h"
#include "zz/ClipUtils.h"
#include "zz/Meteo_mc.h"

namespace {

// A feed of `days` days from 2015-02-05 (a Thursday), `each` forecasts a day.
std::string feed(int days = 3, int each = 4, const std::string& code = "21") {
    std::string xml = "<meteo>";
    for (int d = 0; d < days; ++d) {
        xml += "<localita nome=\"Reggio\">";
        for (int p = 0; p < each; ++p) {
            char time[32];
            // With four forecasts the hours run 06, 12, 18 and 24, so the last one is written as
            // T24:00:00 of the same day. The text takes 19 characters, well within the buffer.
            std::snprintf(time, sizeof time, "2015-02-%02dT%02d:00:00", 5 + d, 6 + 6 * p);
            xml += std::string("<previsione time=\"") + time + "\"><id_tempo_medio>" + code +
                   "</id_tempo_medio><temp>" + std::to_string(d - p) + "</temp><temp_perc>" +
                   std::to_string(d - p - 3) +
                   "</temp_perc><v_int>12</v_int><v_dir>NE</v_dir><zerot>" +
                   std::to_string(800 + 100 * p) + "</zerot></previsione>";
        }
        xml += "</localita>";
    }
    return xml + "</meteo>";
}

class MeteoTest : public AppFixture {
  protected:
    void mainScreen() {
        startApp();
        signUp();
        root->checkFacebook();
        root->closePopup();
        // The symbol tables of the first start, then a whole second on the clock.
        // Its worker runs in real time: wait for it, a frame at a time.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (root->sqlDb->isLoading() && std::chrono::steady_clock::now() < until) {
            services().flush();
            if (root->sqlDb->waitingForWorker())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            else
                advance(rt::Clock::FRAME_MS);
        }
        ASSERT_FALSE(root->sqlDb->isLoading());
        advance(1000 - std::fmod(services().clock().now(), 1000));
        services().images().setDecoder([this](const std::string& path) {
            const auto size =
                pictureSizes.count(path) ? pictureSizes[path] : std::pair<int, int>{128, 128};
            return std::make_shared<rt::BitmapData>(size.first, size.second);
        });
    }
    std::string feedUrl() const { return Globals::URL_meteoXML + "?target=meteo"; }
    std::shared_ptr<Meteo_mc> open() {
        if (screen && screen->parent()) root->contentContainer->removeChild(screen.get());
        screen = std::make_shared<Meteo_mc>();
        root->contentContainer->addChild(screen);
        return screen;
    }
    int feedRequests() { return http().countRequests(feedUrl()); }
    std::vector<std::string> tabTexts() {
        std::vector<std::string> out;
        for (int i = 0; i < screen->tabCount(); ++i)
            out.push_back(ClipUtils::textAt(tab(i), "label_txt")->text());
        return out;
    }
    rt::MovieClipPtr tab(int i) {
        return ClipUtils::clipAt(screen, "tabs/tabs_content/tab_" + std::to_string(i));
    }
    rt::MovieClipPtr row(int i) {
        return ClipUtils::clipAt(screen, "rows_list/rows/row_" + std::to_string(i));
    }
    std::string creditsText() {
        return ClipUtils::textAt(screen, "meteo_credits/label_txt")->text();
    }
    bool spinnerShown() { return screen->getChildByName("spinner") != nullptr; }
    // The text of one of the page's own notices, empty when it is not there.
    std::string notice(const std::string& path) {
        auto field = ClipUtils::textAt(screen, path);
        return field && field->stage() ? field->text() : std::string();
    }
    std::string unavailableText() {
        std::string t = notice("meteo_unavailable/title_txt");
        return t.empty() ? t : t + "|" + notice("meteo_unavailable/label_txt");
    }
    std::string savedNotice() { return notice("meteo_saved/label_txt"); }
    void writeCopy(int province, const std::string& xml) {
        services().files().writeStorage("data/meteo01_" + std::to_string(province) + ".xml",
                                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + xml);
    }
    // The icons asked for, from the n-th picture request on.
    std::vector<std::string> iconLoads(size_t from = 0) {
        std::vector<std::string> out;
        const auto& all = services().images().requested();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].rfind("meteo/", 0) == 0) out.push_back(all[i]);
        return out;
    }
    std::map<std::string, std::pair<int, int>> pictureSizes;
    std::shared_ptr<Meteo_mc> screen;
};

TEST_F(MeteoTest, DownloadsKeepsACopyAndShowsTheDays) {
    mainScreen();
    http().reply(feedUrl(), feed(), 300);
    open();
    EXPECT_EQ(screen->cacheName, "meteo01_1");
    EXPECT_EQ(feedRequests(), 1);
    EXPECT_TRUE(spinnerShown());
    EXPECT_EQ(creditsText(), "caricamento...");
    EXPECT_EQ(ClipUtils::textAt(screen->header(), "label_txt")->text(),
              "Previsioni meteo Reggio Emilia");
    EXPECT_EQ(ClipUtils::clipAt(screen->header(), "icon_set")->currentLabel(), "meteo");
    EXPECT_FALSE(screen->header()->findByPath("btn_back")->visible);
    // The reply is due after 300 ms and its content shows at that same moment; the extra 100 ms
    // wait seen in other tests applies to a stored copy.
    advance(300);
    EXPECT_FALSE(spinnerShown());
    EXPECT_EQ(creditsText(), Meteo_mc::providerName);
    EXPECT_EQ(tabTexts(), (std::vector<std::string>{"Giovedi 5", "Venerdi 6", "Sabato 7"}));
    // The virtual clock has not moved since the reply arrived, so this is the very time the screen
    // stamped on the file, and the two can be compared to the millisecond.
    const rt::Date now = rt::Date::now();
    auto copy = services().files().readStorage("data/meteo01_1.xml");
    ASSERT_TRUE(copy);
    // Searching from position 0 makes this a prefix check: the XML header comes first, then the
    // root element with the download time added as an attribute, then the feed's own content.
    EXPECT_EQ(copy->rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<meteo downloadData=\"" +
                              std::to_string(now.time()) + "\"><localita",
                          0),
              0u)
        << copy->substr(0, 120);
    EXPECT_EQ(root->sqlDb->readPrefsValue("lastMeteoDate"), Meteo_mc::dateText(now));
}

TEST_F(MeteoTest, TwoMinutesExactlyOnTheVirtualClock) {
    mainScreen();
    http().reply(feedUrl(), feed());
    open();
    // A reply without a delay still needs the clock to be served; advancing by zero delivers it
    // without ageing the copy.
    advance(0);
    ASSERT_EQ(feedRequests(), 1);
    ASSERT_EQ(screen->tabCount(), 3);
    // The limit is open at the top: 119,999 ms after the download the copy still counts as fresh,
    // while at 120,000 ms the next test expects a new request.
    advance(119999);
    open();
    EXPECT_EQ(feedRequests(), 1) << "the copy is fresh at 119,999 ms";
    advance(99);
    EXPECT_EQ(screen->tabCount(), 0) << "a copy is shown 100 ms later";
    advance(1);
    EXPECT_EQ(screen->tabCount(), 3);
    EXPECT_FALSE(spinnerShown());
}

TEST_F(MeteoTest, AtTwoMinutesItAsksAgain) {
    mainScreen();
    http().reply(feedUrl(), feed());
    open();
    advance(0);
    ASSERT_EQ(feedRequests(), 1);
    advance(120000);
    open();
    EXPECT_EQ(feedRequests(), 2);
    EXPECT_TRUE(spinnerShown());
}

TEST_F(MeteoTest, TheRuleCountsForAllProvincesTogether) {
    mainScreen();
    http().reply(feedUrl(), feed(3));
    // Three days for province 1 and two for province 2, so the number of tabs tells which source
    // was shown.
    open();
    advance(0);
    ASSERT_EQ(feedRequests(), 1);
    // One minute after province 1's download, inside the shared limit. The date saved then also
    // covers province 2, although its file was never downloaded in this run.
    advance(60000);
    // Province 2 with an old copy of its own: shown, no request.
    Globals::provinciaSelectedId = 2;
    writeCopy(2, feed(2));
    open();
    EXPECT_EQ(screen->cacheName, "meteo01_2");
    advance(100);
    EXPECT_EQ(feedRequests(), 1);
    EXPECT_EQ(screen->tabCount(), 2) << "province 2's own copy";
    // Province 3 without any copy: a request.
    Globals::provinciaSelectedId = 3;
    // A fresh shared date does not help when the province has no file: there is nothing to show,
    // so the second request goes out.
    open();
    EXPECT_EQ(feedRequests(), 2);
}

// No lastMeteoDate has been saved at this point. A missing date lets the copy through, unlike an
// unreadable one, which leads to a request.
TEST_F(MeteoTest, ACopyWithoutADateIsShownWithoutARequest) {
    mainScreen();
    writeCopy(1, feed(4));
    open();
    advance(100);
    EXPECT_EQ(feedRequests(), 0);
    EXPECT_EQ(screen->tabCount(), 4);
}

TEST_F(MeteoTest, WithoutAConnectionAnyCopyOrTheSpinner) {
    mainScreen();
    root->sqlDb->writePrefsValue("lastMeteoDate", Meteo_mc::dateText(rt::Date(0)));
    http().fail(feedUrl(), rt::HttpError::Io, {}, 300);
    open();
    advance(299);
    EXPECT_TRUE(spinnerShown()) << "while the request is out";
    EXPECT_EQ(creditsText(), "caricamento...");
    EXPECT_EQ(unavailableText(), "");
    advance(1);
    EXPECT_EQ(feedRequests(), 1);
    // No copy: the screen says the forecast cannot be had, instead of
    // loading for ever.
    EXPECT_FALSE(spinnerShown());
    EXPECT_EQ(unavailableText(), Meteo_mc::TXT_UNAVAILABLE_TITLE + "|" + Meteo_mc::TXT_UNAVAILABLE);
    EXPECT_EQ(unavailableText(),
              "Previsioni non disponibili|Non è stato possibile scaricare le previsioni. "
              "Controlla la connessione e riapri il meteo.");
    EXPECT_EQ(creditsText(), Meteo_mc::providerName);
    EXPECT_EQ(screen->tabCount(), 0);
    EXPECT_EQ(savedNotice(), "");
    // Between the credits strip and the navigation bar, within the screen.
    auto unavailable = screen->getChildByName("meteo_unavailable");
    ASSERT_TRUE(unavailable);
    auto box = unavailable->getBounds(nullptr);
    auto credits = screen->getChildByName("meteo_credits")->getBounds(nullptr);
    EXPECT_GE(box.y, credits.bottom());
    EXPECT_LE(box.bottom(), Globals::containerH - root->getNavBarHeight());
    EXPECT_GE(box.x, 0);
    EXPECT_LE(box.right(), Globals::containerW);

    // A copy saved at 10:30 on 5 February, shown because the feed fails,
    // says when it was saved.
    const double saved = rt::Date::fromLocal(2015, 1, 5, 10, 30).time();
    writeCopy(1, "<meteo downloadData=\"" + std::to_string(static_cast<long long>(saved)) +
                     "\">" + feed(2).substr(7));
    open();
    advance(0);
    EXPECT_EQ(feedRequests(), 2) << "an old copy does not spare the request";
    advance(399);
    EXPECT_EQ(screen->tabCount(), 0);
    EXPECT_EQ(savedNotice(), "");
    advance(1);
    EXPECT_EQ(screen->tabCount(), 2) << "but is shown when it fails";
    EXPECT_FALSE(spinnerShown());
    EXPECT_EQ(unavailableText(), "");
    EXPECT_EQ(savedNotice(), "Salvate il 05/02/2015 alle 10:30");
    EXPECT_EQ(creditsText(), Meteo_mc::providerName) << "the credits keep their text";
    auto savedClip = screen->getChildByName("meteo_saved");
    ASSERT_TRUE(savedClip);
    auto note = savedClip->getBounds(nullptr);
    const auto strip = screen->getChildByName("meteo_credits")->getBounds(nullptr);
    EXPECT_GE(note.y, strip.y) << "on the strip";
    EXPECT_LE(note.bottom(), strip.bottom()) << "on the strip";
    EXPECT_LE(note.right(), Globals::containerW);
}

// Only a copy shown for want of the feed carries the notice; one without
// its download time still says it is a saved one.
TEST_F(MeteoTest, TheSavedNoticeOnlyWhenTheFeedFailed) {
    mainScreen();
    writeCopy(1, "<meteo downloadData=\"" +
                     std::to_string(static_cast<long long>(rt::Date::fromLocal(2015, 1, 4, 7, 5).time())) +
                     "\">" + feed(2).substr(7));
    open();
    advance(100);
    EXPECT_EQ(feedRequests(), 0);
    ASSERT_EQ(screen->tabCount(), 2) << "a fresh copy, no request";
    EXPECT_EQ(savedNotice(), "") << "nothing failed";
    root->sqlDb->writePrefsValue("lastMeteoDate", Meteo_mc::dateText(rt::Date(0)));
    http().replyStatus(feedUrl(), 503, "busy");
    open();
    advance(100);
    ASSERT_EQ(screen->tabCount(), 2);
    EXPECT_EQ(savedNotice(), "Salvate il 04/02/2015 alle 07:05");
    writeCopy(1, feed(2));
    open();
    advance(100);
    EXPECT_EQ(savedNotice(), "Previsioni salvate in precedenza");
    // The feed back: the new forecast, and no notice.
    http().reply(feedUrl(), feed(3));
    open();
    advance(100);
    EXPECT_EQ(screen->tabCount(), 3);
    EXPECT_EQ(savedNotice(), "");
}

TEST_F(MeteoTest, AFeedThatIsNotXmlKeepsTheCopyAndItsDate) {
    mainScreen();
    const auto stale = Meteo_mc::dateText(rt::Date(0));
    root->sqlDb->writePrefsValue("lastMeteoDate", stale);
    writeCopy(1, feed(2));
    const auto before = services().files().readStorage("data/meteo01_1.xml");
    http().reply(feedUrl(), "<html><body>Service Unavailable");
    open();
    advance(100);
    EXPECT_EQ(services().files().readStorage("data/meteo01_1.xml"), before);
    EXPECT_EQ(root->sqlDb->readPrefsValue("lastMeteoDate"), stale);
    EXPECT_EQ(screen->tabCount(), 2);
    // Without a copy, as without a connection.
    services().files().removeStorage("data/meteo01_1.xml");
    open();
    advance(200);
    EXPECT_FALSE(spinnerShown());
    EXPECT_NE(unavailableText(), "");
    EXPECT_EQ(screen->tabCount(), 0);
}

TEST_F(MeteoTest, TabsSizedByDensityAndOverlapping) {
    struct Case {
        int dpi;
        int screenW, screenH;
        double height, textSize, taller;
        double width;  // a third of the screen, rounded up, and the 3-pixel overlap
    };
    for (const Case c : {Case{160, 1080, 1920, 70, 13, 0, 363}, Case{200, 1080, 1920, 70, 13, 0, 363},
                         Case{240, 1080, 1920, 90, 22, 6, 363}, Case{280, 1080, 1920, 90, 22, 6, 363},
                         Case{326, 1080, 1920, 120, 25, 10, 363},
                         Case{326, 640, 960, 120, 25, 10, 217}}) {
        SCOPED_TRACE(testing::Message() << c.dpi << " dpi, " << c.screenW << " wide");
        TearDown();
        SetUp();
        device.dpi = c.dpi;
        screenW = c.screenW;
        screenH = c.screenH;
        mainScreen();
        writeCopy(1, feed(4));
        open();
        advance(100);
        EXPECT_EQ(screen->tabHeight, c.height);
        const double w = c.width;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(tab(i)->x, i * (w - 3));
            EXPECT_NEAR(tab(i)->getChildByName("bg")->width(), w, 1e-9);
            EXPECT_NEAR(tab(i)->getChildByName("bg")->height(), c.height, 1e-9);
            EXPECT_EQ(tab(i)->currentFrame(), i == 0 ? 1 : 2);
            auto label = ClipUtils::textAt(tab(i), "label_txt");
            EXPECT_EQ(label->defaultTextFormat.size, c.textSize);
            EXPECT_TRUE(label->defaultTextFormat.bold);
            EXPECT_NEAR(label->boxHeight(), c.textSize * 1.4 + c.taller, 1e-9);
            EXPECT_NEAR(label->y + label->boxHeight() / 2, c.height / 2, 1e-9) << "centred";
        }
        auto tabs = screen->getChildByName("tabs");
        EXPECT_NEAR(tabs->y,
                    screen->getChildByName("meteo_credits")->y +
                        screen->getChildByName("meteo_credits")->height(),
                    1e-9);
    }
}

// Three tabs fill the width: the third ends at the right edge (its 3-pixel
// overlap past it at most) and the fourth waits just beyond, not a sliver.
TEST_F(MeteoTest, ThreeTabsFillTheWidthAndTheFourthWaitsBeyondIt) {
    for (int width : {480, 600, 640, 768, 1080}) {
        SCOPED_TRACE(width);
        TearDown();
        SetUp();
        screenW = width;
        screenH = width * 16 / 9;
        mainScreen();
        writeCopy(1, feed(5));
        open();
        advance(100);
        ASSERT_EQ(screen->tabCount(), 5);
        const double W = Globals::containerW;
        auto right = [&](int i) { return tab(i)->x + tab(i)->getChildByName("bg")->width(); };
        EXPECT_EQ(tab(0)->x, 0);
        EXPECT_GE(right(2), W);
        EXPECT_LT(right(2), W + 3 + 3) << "the overlap and the rounding past the edge, no more";
        EXPECT_GE(tab(3)->x, W) << "the fourth starts past the edge";
        EXPECT_LT(tab(3)->x, W + 3) << "and right after it";
        for (int i = 1; i < 5; ++i)
            EXPECT_NEAR(right(i - 1) - tab(i)->x, 3, 1e-9) << "neighbours overlap by 3";
    }
}

TEST_F(MeteoTest, TabChoiceWantsLessThanTenPixelsSideways) {
    mainScreen();
    writeCopy(1, feed(3));
    open();
    advance(100);
    ASSERT_EQ(screen->tabCount(), 3);
    // Presses 40 pixels inside one tab and releases at the same spot of the target tab, shifted by
    // dx. Without a target both are the same tab, so the sideways travel is exactly dx. Both
    // bounds are read before the press, since the content may move under the pointer.
    auto pressAndRelease = [&](int from, double dx, int to = -1) {
        const rt::Rect a = tab(from)->getBounds(nullptr);
        const rt::Rect b = tab(to < 0 ? from : to)->getBounds(nullptr);
        stage().pointerDown(a.x + 40, a.y + a.height / 2);
        stage().pointerMove(b.x + 40 + dx, b.y + b.height / 2);
        stage().pointerUp(b.x + 40 + dx, b.y + b.height / 2);
        advance(1);
    };
    pressAndRelease(1, 10);
    EXPECT_EQ(screen->currentDay, 0) << "10 pixels is a drag";
    pressAndRelease(1, 9);
    EXPECT_EQ(screen->currentDay, 1);
    EXPECT_EQ(tab(1)->currentFrame(), 1);
    EXPECT_EQ(tab(0)->currentFrame(), 2);
    // The first forecast of day index 1 has temperature 1 - 0 = 1, while day index 0 would show 0,
    // so the text proves that the rows were rebuilt.
    EXPECT_EQ(ClipUtils::textAt(row(0), "meteo_dati_txt")->text().rfind("Temperatura: 1°C", 0), 0u)
        << "day 2's rows";
    pressAndRelease(2, 0, 0);
    EXPECT_EQ(screen->currentDay, 1) << "released on another tab";
    // The chosen tab again changes nothing.
    auto list = screen->getChildByName("rows_list");
    pressAndRelease(1, 0);
    // Compares the object itself, not its content: a rebuilt list would be another object. The
    // pointer held above keeps the old one alive, so a new list could not reuse its address.
    EXPECT_EQ(screen->getChildByName("rows_list"), list);
}

TEST_F(MeteoTest, RowsWithIconsTextAndNightPictures) {
    mainScreen();
    writeCopy(1, feed(1, 4, "21"));
    open();
    advance(100);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(row(i)) << i;
    // The icon name is read from the app's own symbol table, so the expected paths follow the
    // shipped data.
    const auto symbol =
        root->sqlDb->selectQuery("SELECT zz_icone FROM meteo_simboli WHERE id_simbolo = '21'");
    ASSERT_EQ(symbol.size(), 1u);
    const std::string icon = symbol[0].at("zz_icone");
    // Rows go by position in the day: the first two take the day picture, the last two, evening
    // and night, the one ending in _n.
    EXPECT_EQ(iconLoads(),
              (std::vector<std::string>{"meteo/" + icon + ".png", "meteo/" + icon + ".png",
                                        "meteo/" + icon + "_n.png", "meteo/" + icon + "_n.png"}));
    const std::vector<std::string> parts = {"Mattina", "Pomeriggio", "Sera", "Notte"};
    double bottom = 0;
    for (int i = 0; i < 4; ++i) {
        auto r = row(i);
        EXPECT_EQ(ClipUtils::textAt(r, "label_sx")->text(), parts[i]);
        EXPECT_EQ(ClipUtils::textAt(r, "label_sx")->x, 10);
        EXPECT_EQ(ClipUtils::textAt(r, "label_dx")->text(), "");
        // Rows are stacked without gaps: each must start where the one before it ended, the first
        // at 0.
        EXPECT_NEAR(r->y, bottom, 1e-9);
        bottom = r->y + r->height();
        auto picture = r->getChildByName("icon");
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->x, 20);
        auto header = r->getChildByName("header_mc");
        EXPECT_NEAR(picture->y, header->y + header->height() + 5, 1e-9);
        // The decoder's 128 by 128 picture is scaled down to 100 for display.
        EXPECT_NEAR(picture->width(), 100, 1e-9);
        EXPECT_TRUE(std::dynamic_pointer_cast<rt::Bitmap>(picture)->smoothing);
    }
    auto data = ClipUtils::textAt(row(0), "meteo_dati_txt");
    // Day 0, part 0 gives 0, -3 and 800. The spaces after the wind direction belong to the
    // expected text.
    EXPECT_EQ(data->text(),
              "Temperatura: 0°C\nTemp. percepita: -3°C\nVento intensità: 12 Direzione NE  \nZero "
              "termico: 800mt.");
    EXPECT_TRUE(data->defaultTextFormat.bold);
    EXPECT_EQ(data->defaultTextFormat.size, 24);
    // The list reaches from under the tabs down to the bar, with a spacer under the rows.
    auto list = std::dynamic_pointer_cast<rt::TouchList>(screen->getChildByName("rows_list"));
    auto tabs = screen->getChildByName("tabs");
    EXPECT_NEAR(list->y, tabs->y + screen->tabHeight, 1e-9);
    EXPECT_NEAR(list->listHeight(),
                Globals::containerH - (tabs->y + screen->tabHeight) - root->getNavBarHeight(),
                1e-9);
    // Four rows and the spacer make five.
    EXPECT_EQ(std::dynamic_pointer_cast<rt::DisplayObjectContainer>(list->content())->numChildren(),
              5);
}

TEST_F(MeteoTest, NightPictureByLowerCaseNameElseTheDayOneInItsStoredCase) {
    mainScreen();
    // Adds two symbols whose names start with a capital, with codes 901 and 902 that the feeds
    // below refer to. mainScreen() has to come first, as it waits until the symbol tables are
    // loaded.
    root->sqlDb->selectQuery(
        "INSERT INTO meteo_simboli (id_simbolo, num, codice_admin, codice, zz_icone, "
        "codice_statico_img, informazioni, "
        "inv_termica, inv_termica_val, asfalto_bagnato, inv_n_p, n_p, indice, probabilita, "
        "qta_prec, qta_prec_lt, "
        "qta_prec_autostrade, perc_sole, ord, descrizione_sms, descrizione_auto, id_autostrade, "
        "fenomeno, fenomeno2, "
        "descr_bollettino, prec_tipo, prec_int, prec_stima, descr_visib, irr, descr_vocali, "
        "tipo_tempo) VALUES "
        "('901','','','','Sereno','','','','','','','','','','','','','','','','','','','','','',''"
        ",'','','','',''),"
        "('902','','','','Aurora','','','','','','','','','','','','','','','','','','','','','',''"
        ",'','','','','')");
    root->sqlDb->selectQuery(
        "INSERT INTO meteo_descrizioni (id_simbolo, desc_ita, desc_eng, desc_fra, desc_ger, "
        "desc_es) VALUES "
        "('901','','','','',''),('902','','','','','')");
    // For Sereno the name turns to lower case in all four rows, the day ones too, and the last two
    // get _n. For Aurora the stored capital stays and the evening and night rows reuse the day
    // picture.
    for (const auto& [code, expected] :
         {std::pair<std::string, std::vector<std::string>>{
              "901",
              {"meteo/sereno.png", "meteo/sereno.png", "meteo/sereno_n.png", "meteo/sereno_n.png"}},
          {"902",
           {"meteo/Aurora.png", "meteo/Aurora.png", "meteo/Aurora.png", "meteo/Aurora.png"}}}) {
        SCOPED_TRACE(code);
        // Taken before the screen opens, so the first symbol's requests are not counted for the
        // second.
        const size_t from = services().images().requested().size();
        writeCopy(1, feed(1, 4, code));
        open();
        advance(100);
        EXPECT_EQ(iconLoads(from), expected);
    }
}

TEST_F(MeteoTest, OddFeedsStillShowWhatTheyHave) {
    mainScreen();
    // A code missing from the symbol table: the row has no icon, the others follow.
    writeCopy(1, feed(1, 4, "no-such-code"));
    open();
    advance(100);
    // An unknown code must cost a row nothing but its picture: all four rows are there, and no
    // icon path is even requested.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(row(i));
        EXPECT_FALSE(row(i)->getChildByName("icon"));
    }
    EXPECT_TRUE(iconLoads().empty());
    // A day with two forecasts: two rows, and the list all the same.
    writeCopy(1, feed(1, 2));
    open();
    advance(100);
    EXPECT_TRUE(row(1));
    EXPECT_FALSE(row(2));
    EXPECT_TRUE(screen->getChildByName("rows_list"));
    // A picture that cannot be read: its row goes without.
    services().images().setDecoder([](const std::string&) { return nullptr; });
    // Back to a known code, so the lookup succeeds and it is the decoding that fails. The last row
    // being present shows that building went on past the failed pictures.
    writeCopy(1, feed(1, 4));
    open();
    advance(100);
    EXPECT_TRUE(row(3));
    EXPECT_FALSE(row(0)->getChildByName("icon"));
}

TEST_F(MeteoTest, PicturesFitIntoAHundredByAHundred) {
    // The longer side is brought down to 100 and the other follows in proportion, rounded: 50x300
    // is divided by 3, and 16.67 becomes 17; 101x50 gives 49.5, which becomes 50. A picture within
    // the limit, such as 80x90, is not enlarged.
    const std::pair<std::pair<int, int>, std::pair<int, int>> cases[] = {
        {{200, 100}, {100, 50}}, {{50, 300}, {17, 100}},   {{300, 600}, {50, 100}},
        {{80, 90}, {80, 90}},    {{128, 128}, {100, 100}}, {{101, 50}, {100, 50}},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(Meteo_mc::fitIcon(in.first, in.second), out) << in.first << "x" << in.second;
}

TEST_F(MeteoTest, NameTablesAndTabLabels) {
    struct Case {
        const char* time;
        const char* lingua;
        const char* label;
    };
    // The weekday is worked out from the date, leap day included, and the day number has no
    // leading zero. The time may be missing; text that is no date gives an empty label, not an
    // error.
    const Case cases[] = {
        {"2015-02-05T06:00:00", "ita", "Giovedi 5"},
        {"2015-02-08T06:00:00", "ita", "Domenica 8"},
        {"2015-02-09T06:00:00", "eng", "Monday 9"},
        {"2015-03-01T00:00:00", "fra", "Dimanche 1"},
        {"2016-02-29T12:00:00", "ita", "Lunedi 29"},
        {"2015-02-05", "ita", "Giovedi 5"},
        {"domani", "ita", ""},
        {"", "ita", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Meteo_mc::tabLabel(c.time, c.lingua), c.label) << c.time;
    EXPECT_EQ(Meteo_mc::dayParts("ita"),
              (std::vector<std::string>{"Mattina", "Pomeriggio", "Sera", "Notte"}));
    EXPECT_EQ(Meteo_mc::dayParts("eng"),
              (std::vector<std::string>{"Morning", "Afternoon", "Evening", "Night"}));
    EXPECT_EQ(Meteo_mc::dayParts("fra"),
              (std::vector<std::string>{"Matin", "Après-midi", "Soirée", "Nuit"}));
    // The tables start at Sunday with index 0, so 3 is Wednesday and 6 is Saturday.
    EXPECT_EQ(Meteo_mc::dayNames("fra")[6], "Samedi");
    EXPECT_EQ(Meteo_mc::dayNames("eng")[3], "Wednesday");
}

TEST_F(MeteoTest, CacheNameFromTheLastTarget) {
    // The last target wins. A URL without one gives the word empty, while one with no value gives
    // an empty string, so the two cases stay apart. For feedUrl() the result is meteo, the start
    // of the cacheName meteo01_1.
    const std::pair<const char*, const char*> cases[] = {
        {"http://h/f.xml?target=meteo", "meteo"},
        {"http://h/f.xml?a=1&target=b&target=c", "c"},
        {"http://h/f.xml", "empty"},
        {"http://h/f.xml?target=", ""},
    };
    for (const auto& [url, target] : cases) EXPECT_EQ(Meteo_mc::targetOf(url), target) << url;
}

TEST_F(MeteoTest, StandardDateTextBothWays) {
    // Months count from 0, so 1 is February and 6 is July. The expected offsets need a local zone
    // one hour ahead of GMT in winter and two in summer.
    const rt::Date winter = rt::Date::fromLocal(2015, 1, 5, 10, 30, 0);
    EXPECT_EQ(Meteo_mc::dateText(winter), "Thu Feb 5 10:30:00 GMT+0100 2015");
    const rt::Date summer = rt::Date::fromLocal(2015, 6, 14, 9, 5, 7);
    EXPECT_EQ(Meteo_mc::dateText(summer), "Tue Jul 14 09:05:07 GMT+0200 2015");
    // The text holds whole seconds, so the way back gives an equal date just because these two
    // have no milliseconds.
    for (const rt::Date& d : {winter, summer})
        EXPECT_EQ(Meteo_mc::parseDateText(Meteo_mc::dateText(d)), d);
    // The offset is applied, not skipped: 09:30 at +0000 is the same instant as 10:30 at +0100.
    EXPECT_EQ(Meteo_mc::parseDateText("Thu Feb 5 09:30:00 GMT+0000 2015"), winter);
    // Nothing at all, a plain word, an unknown month and a zone without a GMT offset each give no
    // date, which the caller must be ready for.
    for (const char* bad :
         {"", "ieri", "Thu Foo 5 10:30:00 GMT+0100 2015", "Thu Feb 5 10:30:00 UTC 2015"})
        EXPECT_FALSE(Meteo_mc::parseDateText(bad)) << bad;
}

TEST_F(MeteoTest, AnUnreadableDateAsksAgain) {
    mainScreen();
    writeCopy(1, feed(2));
    root->sqlDb->writePrefsValue("lastMeteoDate", "ieri");
    open();
    // No time has passed since open(), so the request is sent while the screen opens, even though
    // a copy is at hand.
    EXPECT_EQ(feedRequests(), 1);
}

}  // namespace
