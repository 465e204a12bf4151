// Least bodies of core's service groups that need more than their header can say; each group's
// virtual table lives with its first out-of-line function.
#include "core/MetaServices.h"
#include "core/String.h"

String MetaServices::KeyToText(const void* key, TypeDescription* keyDescription) { return String(); }
