#pragma once
// A text field, dynamic or input.
//
// The text is kept as runs of formatted characters. htmlText accepts the
// small subset the screens use: <b>, <i>, <u>, <br>, <p>, <font color size
// face>, <a href>, and the character entities &amp; &lt; &gt; &quot; &apos;.
// Layout (wrapping, auto-size) goes through Runtime::textMeasure(). With
// auto-size other than None, the box grows or shrinks to the text; the top
// stays where it is, so the field grows downwards.
#include <string>
#include <vector>

#include "runtime/display/DisplayObject.h"
#include "runtime/display/TextFormat.h"

namespace rt {

enum class TextFieldType { Dynamic, Input };
enum class TextAutoSize { None, Left, Center, Right };

class TextField : public DisplayObject {
public:
    struct Run {
        std::string text;  // UTF-8
        TextFormat format;
    };
    struct Line {
        std::vector<Run> runs;
        double x = 0, y = 0, width = 0, height = 0, ascent = 0;
    };

    TextField();

    std::string text() const;
    void setText(const std::string& utf8);  // takes defaultTextFormat
    std::string htmlText() const;
    void setHtmlText(const std::string& html);
    void appendText(const std::string& utf8);
    int length() const;  // in characters (code points)

    TextFormat defaultTextFormat;
    void setDefaultTextFormat(const TextFormat& f) { defaultTextFormat = f; }
    // Applies to characters [begin, end) (end -1: to the end).
    void setTextFormat(const TextFormatPatch& patch, int begin = 0, int end = -1);
    TextFormat getTextFormat(int begin = 0) const;

    TextFieldType type = TextFieldType::Dynamic;
    TextAutoSize autoSize() const { return autoSize_; }
    void setAutoSize(TextAutoSize a);
    bool multiline = false;
    bool wordWrap = false;
    bool selectable = true;
    bool displayAsPassword = false;
    int maxChars = 0;  // 0: no limit
    bool background = false;
    std::uint32_t backgroundColor = 0xFFFFFF;
    bool border = false;
    std::uint32_t borderColor = 0x000000;

    // The text box; set by the editor or code, changed by auto-size.
    double boxWidth() const { return boxW_; }
    double boxHeight() const { return boxH_; }
    void setBoxSize(double w, double h);
    void setWidth(double w) override;
    void setHeight(double h) override;

    double textWidth() const;
    double textHeight() const;
    int numLines() const;
    const std::vector<Line>& lines() const;  // laid out on demand
    const std::vector<Run>& runs() const { return runs_; }

    Rect localBounds() const override;
    bool hitTestPoint(double stageX, double stageY) const override;
    bool hitTestOwn(Point local) const override;

    // Space between the box and the text on every side, in px.
    static constexpr double GUTTER = 2;

    // Input: the stage routes key events of the focused field here. Editing
    // dispatches CHANGE; focus moves dispatch FOCUS_IN / FOCUS_OUT.
    void insertText(const std::string& utf8);  // at the caret, honouring maxChars
    void handleKey(const KeyEvent& key);
    int caretIndex() const { return caret_; }
    void setSelection(int begin, int end);
    int selectionBeginIndex() const { return selBegin_; }
    int selectionEndIndex() const { return selEnd_; }
    // What the renderer draws: the text, or bullets for a password field.
    std::string displayText() const;

private:
    void invalidate();
    void layout() const;
    void applyAutoSize();
    void replaceRange(int begin, int end, const std::string& utf8);
    std::vector<Run> runs_;
    TextAutoSize autoSize_ = TextAutoSize::None;
    double boxW_ = 100, boxH_ = 100;
    int caret_ = 0;
    int selBegin_ = 0, selEnd_ = 0;
    // Layout inputs that are public fields, to notice their changes.
    struct LayoutKey {
        bool multiline, wordWrap, password;
        double boxW;
        bool operator==(const LayoutKey&) const = default;
    };
    LayoutKey layoutKey() const { return {multiline, wordWrap, displayAsPassword, boxW_}; }
    void sync() const;
    mutable LayoutKey laidOutWith_{};
    mutable bool dirty_ = true;
    mutable std::vector<Line> lines_;
    mutable double textW_ = 0, textH_ = 0;
};

using TextFieldPtr = std::shared_ptr<TextField>;

}  // namespace rt
