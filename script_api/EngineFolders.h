#pragma once

// The wiring list: installs, in the order of cmake/LibraryOrder.txt, every folder this executable
// links that provides service groups to the folders listed before it, then registers the script
// functions. Every executable that runs the engine calls it once before the engine start (qvgame,
// the engine's tests and benchmarks); tests may then replace single groups with recorders
// (ScopedServiceGroup). A group no folder provides yet stays on its least behaviour, and the engine
// start names it on the console. Idempotent.
void InstallEngineFolders();

// The type half of the wiring list: every folder's owners' getters (SetExternalTypeGetter) and
// AnimationServices (RegisterAllTypes reaches the animation types through it), in the same order. The wiring list runs
// it through the folders' installs; test programs that link the whole engine run it alone before their first
// RegisterAllTypes (tests/common/TypeRegistrationForTests.h). Idempotent.
void InstallEngineFolderTypes();
