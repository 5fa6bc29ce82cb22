#pragma once
// The search index of Globals::streetNamesList. When a list arrives its
// index is built on a thread of its own, so the first keystroke finds it
// ready instead of building it on the event thread. A list put there
// without a word (as a test may) is indexed at its first search.
#include <memory>

#include "zz/StreetIndex.h"

class StreetIndexCache {
  public:
    // Globals::streetNamesList holds a new list: index a copy of it now.
    static void listArrived();
    // The index of the list as it is now, or null for no list. A build
    // still under way is waited for.
    static std::shared_ptr<const StreetIndex> current();
    // Whether the list as it is now was announced: its index is built or
    // being built, and no search will build it on the event thread.
    static bool announced();
    // Lets go of an index on a thread of its own: freeing a large list
    // costs tens of milliseconds that no keystroke should wait for.
    static void release(std::shared_ptr<const StreetIndex> index);
    // Forgets the index, once a build under way is over.
    static void reset();
};
