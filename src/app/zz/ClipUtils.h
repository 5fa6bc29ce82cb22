#pragma once
// Small lookups on editor-drawn clips that the screens share. Every lookup
// may fail and says so by returning null; a clip missing from the library
// comes back as an empty clip, so a missing drawing shows as nothing.
#include <string>

#include "runtime/display/MovieClip.h"
#include "runtime/display/TextField.h"

class ClipUtils {
  public:
    ClipUtils() = delete;
    // A fresh instance of the library clip, named after it.
    static rt::MovieClipPtr libraryClip(const std::string& name);
    // The clip or text field at an "a/b/c" path under `from`; null when absent.
    static rt::MovieClipPtr clipAt(const rt::DisplayObjectPtr& from, const std::string& path);
    static rt::TextFieldPtr textAt(const rt::DisplayObjectPtr& from, const std::string& path);
    // Sets the text of the field at the path, when there is one.
    static void setText(const rt::DisplayObjectPtr& from, const std::string& path,
                        const std::string& text);
    // A frame given as a number or a label; an unknown label leaves the clip as it is.
    static void showFrame(const rt::MovieClipPtr& clip, const std::string& frame);
    // Hides the object at the path, when there is one.
    static void hide(const rt::DisplayObjectPtr& from, const std::string& path);
};
