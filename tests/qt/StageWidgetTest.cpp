#include "platform/qt/StageWidget.h"

#include <gtest/gtest.h>

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include "QtApp.h"
#include "platform/headless/TestServices.h"
#include "runtime/display/MovieClip.h"
#include "runtime/display/Sprite.h"
#include "runtime/display/TextField.h"
#include "runtime/events/EventTypes.h"
#include "runtime/time/Clock.h"

namespace {

class StageWidgetTest : public ::testing::Test {
  protected:
    void SetUp() override { qtApp(); }

    // Sends one half of a click; a test needs a press and then a release. Qt reports the buttons
    // held after the event, which is why a release carries the left button as its cause but no
    // button as still down.
    void press(QWidget& w, QPointF at, QEvent::Type type) {
        QMouseEvent e(type, at, w.mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &e);
    }
    void key(QWidget& w, int qtKey, const QString& text) {
        QKeyEvent down(QEvent::KeyPress, qtKey, Qt::NoModifier, text);
        QCoreApplication::sendEvent(&w, &down);
        QKeyEvent up(QEvent::KeyRelease, qtKey, Qt::NoModifier, text);
        QCoreApplication::sendEvent(&w, &up);
    }

    headless::TestServices services;
};

TEST_F(StageWidgetTest, PointerInputIsScaledBackToStagePixels) {
    auto target = std::make_shared<rt::Sprite>();
    target->graphics().beginFill(0xFF0000);
    target->graphics().drawRect(400, 600, 100, 100);
    target->graphics().endFill();
    // The coordinate checks sit inside the listener and would be skipped silently if no click
    // came, so the count is what proves delivery.
    int clicks = 0;
    target->addEventListener(rt::EventType::CLICK, [&](rt::Event& e) {
        auto& p = static_cast<rt::PointerEvent&>(e);
        EXPECT_DOUBLE_EQ(p.stageX, 450);
        EXPECT_DOUBLE_EQ(p.stageY, 650);
        ++clicks;
    });
    services.stage().addChild(target);
    // At scale 0.5 the 640x960 stage gives a 320x480 widget, and incoming positions have to be
    // divided by the same factor.
    qtfront::StageWidget widget(services.stage(), services.clock(), nullptr, 0.5);
    EXPECT_EQ(widget.size(), QSize(320, 480));
    // Half size: the stage's (450, 650) is the widget's (225, 325).
    press(widget, {225, 325}, QEvent::MouseButtonPress);
    press(widget, {225, 325}, QEvent::MouseButtonRelease);
    EXPECT_EQ(clicks, 1);
    // The widget's (150, 150) is the stage's (300, 300): nothing there.
    press(widget, {150, 150}, QEvent::MouseButtonPress);
    press(widget, {150, 150}, QEvent::MouseButtonRelease);
    EXPECT_EQ(clicks, 1);
}

TEST_F(StageWidgetTest, KeysReachTheFocusedField) {
    auto field = std::make_shared<rt::TextField>();
    field->type = rt::TextFieldType::Input;
    field->setBoxSize(300, 40);
    services.stage().addChild(field);
    // Key input goes to the stage's focused object, so focus is set before any key is sent.
    services.stage().setFocus(field.get());
    qtfront::StageWidget widget(services.stage(), services.clock(), nullptr, 1.0);
    key(widget, Qt::Key_R, "R");
    key(widget, Qt::Key_O, "o");
    key(widget, Qt::Key_Agrave, QString::fromUtf8("à"));
    EXPECT_EQ(field->text(), "Roà");
    // The key event carries the text "\b" as well. It must remove the à, two bytes in UTF-8, and
    // must not be inserted as a character.
    key(widget, Qt::Key_Backspace, "\b");
    EXPECT_EQ(field->text(), "Ro");
    // A control key's character is not typed into the field.
    key(widget, Qt::Key_Tab, "\t");
    EXPECT_EQ(field->text(), "Ro");
}

TEST_F(StageWidgetTest, ComposedLettersFromTheInputMethodAreTyped) {
    auto field = std::make_shared<rt::TextField>();
    field->type = rt::TextFieldType::Input;
    field->setBoxSize(300, 40);
    services.stage().addChild(field);
    services.stage().setFocus(field.get());
    qtfront::StageWidget widget(services.stage(), services.clock(), nullptr, 1.0);
    // Qt sends input method events only to widgets with this attribute; the events below are sent
    // directly and would not notice its absence.
    EXPECT_TRUE(widget.testAttribute(Qt::WA_InputMethodEnabled));
    key(widget, Qt::Key_U, "u");
    // This event has a preedit string and an empty commit string, the state after a dead key.
    QInputMethodEvent preedit(QString::fromUtf8("`"), {});
    QCoreApplication::sendEvent(&widget, &preedit);
    EXPECT_EQ(field->text(), "u") << "nothing while the letter is being composed";
    QInputMethodEvent composed;
    // A single commit can bring several letters. In UTF-8 the à takes two bytes and the € three,
    // so handling by byte would show here and at the backspace.
    composed.setCommitString(QString::fromUtf8("ità€"));
    QCoreApplication::sendEvent(&widget, &composed);
    EXPECT_EQ(field->text(), "uità€");
    key(widget, Qt::Key_Backspace, "\b");
    EXPECT_EQ(field->text(), "uità") << "backspace takes a whole letter";
}

TEST_F(StageWidgetTest, MinimisingDeactivatesOnce) {
    int deactivations = 0;
    services.stage().addEventListener(rt::EventType::DEACTIVATE,
                                      [&](rt::Event&) { ++deactivations; });
    qtfront::StageWidget widget(services.stage(), services.clock(), nullptr, 0.5);
    widget.show();
    widget.setWindowState(Qt::WindowMinimized);
    // Lets state changes that the platform delivers through the event queue arrive before
    // counting.
    QCoreApplication::processEvents();
    EXPECT_EQ(deactivations, 1);
    // The widget is still minimised, so a repeated notification is no new deactivation.
    QEvent again(QEvent::WindowStateChange);
    QCoreApplication::sendEvent(&widget, &again);
    EXPECT_EQ(deactivations, 1);
}

}  // namespace

namespace {

// The window ticks at the frame rate only while a frame would do something;
// otherwise it wakes for the next timer, or at its idle check.
TEST_F(StageWidgetTest, TicksAtTheFrameRateOnlyWhileSomethingAnimates) {
    qtfront::StageWidget widget(services.stage(), services.clock(), nullptr, 1.0);
    auto settle = [] {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    };
    settle();
    EXPECT_GT(widget.nextTickMs(), 200) << "a still stage: only the idle check";
    EXPECT_LE(widget.nextTickMs(), 250);

    services.clock().callLater(100, [] {});
    settle();
    EXPECT_GT(widget.nextTickMs(), 50) << "the timer, not the frame";
    EXPECT_LE(widget.nextTickMs(), 100);

    auto clip = std::make_shared<rt::MovieClip>();
    clip->setTotalFrames(4);
    services.stage().addChild(clip);
    clip->play();
    settle();
    EXPECT_LE(widget.nextTickMs(), 17) << "a playing clip: every frame";
    clip->stop();

    const rt::TimerHandle tween = services.clock().addFrameListener([] {});
    settle();
    EXPECT_LE(widget.nextTickMs(), 17) << "a frame listener of the clock: every frame";
    services.clock().removeFrameListener(tween);
    services.clock().wake();
    settle();
    EXPECT_GT(widget.nextTickMs(), 17) << "still again";
}

}  // namespace
