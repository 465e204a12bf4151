/*
 * Registers all types directly, with no folder types installed beforehand.
 */
#include "TypeRegistrationForTests.h"

#include "meta/RegisterAllTypes.h"

void RegisterTypesForTests() { RegisterAllTypes(); }
