// Least bodies of meta's service groups that need more than their header can say; each group's
// virtual table lives with its first out-of-line function.
#include "meta/PropertySet.h"
#include "meta/SceneServices.h"
#include "meta/resource/Handle.h"

Handle<PropertySet> SceneServices::GetAgentProperties(Agent* agent) { return Handle<PropertySet>(); }
