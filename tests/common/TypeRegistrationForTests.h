#pragma once
// The whole type registration for a test, as the engine's start makes it: the getters of every type
// owner the program links (the type half of the wiring list), then RegisterAllTypes. From then on
// every description is final whichever test of the process runs first: a fixture calls it in
// SetUp, before it asks for anything. Idempotent.
//
// The program links one definition (cmake/QvTests.cmake picks it from the program's libraries):
// TypeRegistrationEngine.cpp for programs of the whole engine, TypeRegistrationMeta.cpp for those of
// the reflection layer alone, which links no owner.
void RegisterTypesForTests();
