/*
 * Creates library clips and finds, fills, switches or hides objects inside them by path. The
 * lookups cast both the starting object and what they find, so a null start, a missing path or an
 * object of the wrong type all end as null, and the setters then do nothing.
 */
#include "zz/ClipUtils.h"

#include <algorithm>
#include <cstdlib>

#include "runtime/library/ClipLibrary.h"

rt::MovieClipPtr ClipUtils::libraryClip(const std::string& name) {
    auto& library = rt::ClipLibrary::instance();
    rt::MovieClipPtr clip = library.has(name) ? library.create(name) : nullptr;
    if (!clip) clip = std::make_shared<rt::MovieClip>();
    clip->name = name;
    return clip;
}

rt::MovieClipPtr ClipUtils::clipAt(const rt::DisplayObjectPtr& from, const std::string& path) {
    auto container = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(from);
    return container ? std::dynamic_pointer_cast<rt::MovieClip>(container->findByPath(path))
                     : nullptr;
}

rt::TextFieldPtr ClipUtils::textAt(const rt::DisplayObjectPtr& from, const std::string& path) {
    auto container = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(from);
    return container ? std::dynamic_pointer_cast<rt::TextField>(container->findByPath(path))
                     : nullptr;
}

void ClipUtils::setText(const rt::DisplayObjectPtr& from, const std::string& path,
                        const std::string& text) {
    if (auto field = textAt(from, path)) field->setText(text);
}

void ClipUtils::showFrame(const rt::MovieClipPtr& clip, const std::string& frame) {
    if (!clip || frame.empty()) return;
    // Only digits means a frame number: "12" goes to frame 12, while "2b" is looked up as a label.
    // The empty test above is needed because all_of holds for an empty string, which would then be
    // read as frame 0.
    if (std::all_of(frame.begin(), frame.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        clip->gotoAndStop(std::atoi(frame.c_str()));
    } else if (clip->hasLabel(frame)) {
        clip->gotoAndStop(frame);
    }
}

// Works on a display object of whatever type, hence no second cast. The object stays in its
// container and can still be found by path.
void ClipUtils::hide(const rt::DisplayObjectPtr& from, const std::string& path) {
    auto container = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(from);
    if (!container) return;
    if (auto object = container->findByPath(path)) object->visible = false;
}
