#pragma once
// Type registration for the tests that read and write the game's files, in the engine's order: the
// scene and render folders give their types first. A type of theirs registered before them stays
// empty, for every later test in the same process.
#include "meta/RegisterAllTypes.h"
#include "render/RenderWiring.h"
#include "scene/SceneWiring.h"

inline void RegisterTypesAsTheEngineDoes() {
    InstallSceneFolder();
    InstallRenderFolder();
    RegisterAllTypes();
}
