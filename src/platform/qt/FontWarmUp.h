#pragma once
// Reads the system's font configuration on a thread of its own while the
// program starts, so that the first text Qt lays out finds it ready:
// fontconfig's set-up (some fifty configuration files) took 6-9 ms of the
// first frame, on the one thread everything else waits for. Qt then uses
// the same configuration; only the time it is read moves.
#include <thread>

namespace qtfront {

class FontWarmUp {
  public:
    FontWarmUp();
    // Waits for the reading, so it never outlives the program.
    ~FontWarmUp();
    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;

  private:
    std::thread reader_;
};

}  // namespace qtfront
