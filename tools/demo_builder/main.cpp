// demo_builder SOURCE_DIR PACK_DIR STAGING_DIR: the demo game's pack from demo/ (see DemoBuilder.h).
#include "meta/RegisterAllTypes.h"
#include "render/RenderWiring.h"
#include "scene/SceneWiring.h"
#include "tools/ToolPaths.h"
#include "tools/demo_builder/DemoBuilder.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: demo_builder SOURCE_DIR PACK_DIR STAGING_DIR\n");
        return 2;
    }
    // The scene and render folders give the descriptions of their types (the navigation camera's
    // modes, the light type among them) before the registration builds any of them.
    InstallSceneFolder();
    InstallRenderFolder();
    RegisterAllTypes();
    std::string error;
    // Made absolute before the builder mounts any folder (mounting changes the working folder).
    if (!BuildDemoPack(ToolAbsolutePath(argv[1]), ToolAbsolutePath(argv[2]), ToolAbsolutePath(argv[3]), error)) {
        std::fprintf(stderr, "demo_builder: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
