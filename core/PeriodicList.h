#pragma once
#include <cstdint>

class Periodic;

// The one list of every live Periodic, newest first. Main thread only; nothing locks.
class PeriodicList {
public:
    static void PushFront(Periodic* object);
    // False (count unchanged) when the object is not linked. When the object is the next one the
    // running walk would visit, the walk moves on to the object after it.
    static bool Remove(Periodic* object);

    static Periodic* GetFirst();
    static int32_t GetCount();

    // The frame loop's step: from the first object along the next links, Update on each. An update
    // may destroy any periodic; objects made during the walk wait for the next frame. A walk started
    // from inside an update does nothing.
    static void UpdateAll();
};
