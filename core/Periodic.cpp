/*
 * Ties an object's place in the update list to its lifetime.
 */
#include "core/Periodic.h"

#include "core/PeriodicList.h"

Periodic::Periodic() { PeriodicList::PushFront(this); }

Periodic::~Periodic() { PeriodicList::Remove(this); }
