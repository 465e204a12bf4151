// demo_builder SOURCE_DIR PACK_DIR STAGING_DIR: the demo game's pack from demo/ (see DemoBuilder.h).
#include "animation/AnimationWiring.h"
#include "chore/ChoreWiring.h"
#include "meta/RegisterAllTypes.h"
#include "render/RenderWiring.h"
#include "scene/SceneWiring.h"
#include "script_api/EngineFolders.h"
#include "tools/ToolPaths.h"
#include "tools/demo_builder/DemoBuilder.h"
#include "tools/demo_builder/TextureSource.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// The bundle's information file beside the pack: the render scale of each device class ("qvgslr").
// The phone classes keep scale 1 so that the pictures qvgame presents keep their size.
// The folder that holds the pack folder.
std::string ParentFolder(const std::string& packDir) {
    std::string folder = packDir;
    while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    const size_t slash = folder.rfind('/');
    return slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
}

bool WriteDemoInfoFile(const std::string& packDir) {
    std::ofstream out(ParentFolder(packDir) + "/Info.json", std::ios::binary | std::ios::trunc);
    out << "{\"qvgslr\":{\"iPhone3GS\":1,\"iPad1\":1,\"iPhone4\":1,\"iPad2\":1,\"iPhone4S\":1,\"iPad3\":0.75}}\n";
    return bool(out.flush());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: demo_builder SOURCE_DIR PACK_DIR STAGING_DIR\n");
        return 2;
    }
    // The scene and render folders give the descriptions of their types (the navigation camera's
    // modes, the light type among them) before the registration builds any of them.
    InstallSceneFolder();
    InstallRenderFolder();
    // The animation and chore folders likewise (animated handles, acting files, idle slot records).
    InstallAnimationFolder();
    InstallChoreFolder();
    // Every other owner too (walk boxes, sounds): no type is described before its owner.
    InstallEngineFolderTypes();
    RegisterAllTypes();
    std::string error;
    // Made absolute before the builder mounts any folder (mounting changes the working folder).
    if (!BuildDemoPack(ToolAbsolutePath(argv[1]), ToolAbsolutePath(argv[2]), ToolAbsolutePath(argv[3]), error)) {
        std::fprintf(stderr, "demo_builder: %s\n", error.c_str());
        return 1;
    }
    // The cloud set the loopback service serves: <build>/demo/cloud beside the pack.
    if (!WriteDemoCloudSet(ParentFolder(ToolAbsolutePath(argv[2])) + "/cloud", error)) {
        std::fprintf(stderr, "demo_builder: %s\n", error.c_str());
        return 1;
    }
    if (!WriteDemoInfoFile(ToolAbsolutePath(argv[2]))) {
        std::fprintf(stderr, "demo_builder: cannot write Info.json beside %s\n", argv[2]);
        return 1;
    }
    return 0;
}
