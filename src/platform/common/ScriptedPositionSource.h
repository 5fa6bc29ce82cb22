#pragma once
// A position source a script may speak for. The update it reports goes out
// as the source's own: the same event, through the same port, to whoever
// listens; the rest of the source (started or not, its interval) is left as
// the app set it.
namespace common {

class ScriptedPositionSource {
  public:
    virtual ~ScriptedPositionSource() = default;
    // False on a device without a source: no update could ever come.
    virtual bool present() const = 0;
    // Speed in m/s; NaN coordinates pass as they are (the app drops them).
    virtual void reportUpdate(double latitude, double longitude, double speed) = 0;
};

}  // namespace common
