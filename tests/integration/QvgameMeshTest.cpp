// The crate alone in a scene of its own, drawn by qvgame at 160x120: the camera in front, the crate
// turned 45 degrees, the warm light on its left and the cool one on its right. The pack is the demo's
// built files with this scene and a boot script that only opens it.
#include "QvgameChild.h"
#include "common/TypeRegistrationForTests.h"
#include "platform/host/HostPng.h"
#include "resource/TempTree.h"
#include "tools/demo_builder/DemoBuilder.h"
#include "tools/demo_builder/SceneSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr const char* kMeshScene = R"(scene mesh.scene
agent mesh.scene | module_scene.prop
agent Camera | demo_camera.prop
  Scene: Start Position | Vector3 | 0, 0, 0
  NavCam - Mode | NavCam::EnumMode | eLookAt
  NavCam - Target Agent | String | Crate
agent Warm Light | demo_light.prop
  Scene: Start Position | Vector3 | 1.5, 0.5, 1.5
  Light Color | Color | 1, 0.45, 0.1, 1
agent Cool Light | demo_light.prop
  Scene: Start Position | Vector3 | -1.5, 0.5, 1.5
  Light Color | Color | 0.15, 0.35, 1, 1
agent Crate | demo_prop.prop
  Scene: Start Position | Vector3 | 0, 0, 3
  Scene: Start Quaterion | Quaternion | 0, 0.3826834, 0, 0.9238795
  D3D Mesh | Handle<D3DMesh> | crate.d3dmesh
)";

constexpr const char* kMeshBoot = "function MeshOpened() print('mesh: open') end\n"
                                  "SceneOpen('mesh', 'MeshOpened')\n";

constexpr int32_t kMeshWidth = 160, kMeshHeight = 120;
constexpr uint8_t kMeshBackground[3] = {26, 51, 102};

struct MeshFrame {
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    std::vector<uint8_t> mRgb;
    std::string mOut;

    const uint8_t* At(int32_t x, int32_t y) const { return &mRgb[(size_t(y) * size_t(mWidth) + size_t(x)) * 3]; }
};

int MeshDistance(const uint8_t* a, const uint8_t* b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

class QvgameMeshTest : public ::testing::Test {
protected:
    // A pack of the demo's built files (splash images left out) with the crate scene; `crateKeys`
    // are further key lines of the crate's record.
    std::string MakePack(const std::string& crateKeys) {
        namespace fs = std::filesystem;
        const std::string pack = "pack" + std::to_string(mPacks++);
        const fs::path folder = mTree.Path(pack + "/default");
        fs::create_directories(folder);
        for (const fs::directory_entry& entry : fs::directory_iterator(DEMO_STAGING_DIR)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("qvg_splash", 0) == 0 || name == "demo.scene" || name == "_boot.lua")
                continue;
            fs::copy_file(entry.path(), folder / name);
        }
        RegisterTypesForTests();
        std::string error;
        DemoPropertySets sets;
        EXPECT_TRUE(sets.Load(DEMO_SOURCE_DIR, error)) << error;
        std::vector<uint8_t> scene;
        EXPECT_TRUE(MakeSceneBytes(std::string(kMeshScene) + crateKeys, scene, error)) << error;
        mTree.WriteFile(pack + "/default/mesh.scene", std::string(scene.begin(), scene.end()));
        mTree.WriteFile(pack + "/default/_boot.lua", kMeshBoot);
        return mTree.Path(pack);
    }

    // Runs the pack for `frames` still frames and reads the last capture.
    bool Run(const std::string& pack, int32_t frames, const std::vector<std::string>& extra, MeshFrame& frame) {
        const std::string run = "run" + std::to_string(mRuns++);
        std::vector<std::string> args = {"--virtual-time",
                                         "--frames",
                                         std::to_string(frames),
                                         "--size",
                                         std::to_string(kMeshWidth) + "x" + std::to_string(kMeshHeight),
                                         "--pack",
                                         pack,
                                         "--png-dir",
                                         mTree.Path(run + "/frames"),
                                         "--user",
                                         mTree.Path(run + "/user"),
                                         "--cache",
                                         mTree.Path(run + "/cache"),
                                         "--log-level",
                                         "2"};
        args.insert(args.end(), extra.begin(), extra.end());
        Child child(args);
        const Outcome outcome = child.Finish();
        frame.mOut = outcome.mErr + outcome.mOut;
        std::vector<std::string> names = mTree.List(run + "/frames");
        if (outcome.mStatus != 0 || names.empty() || frame.mOut.find("mesh: open") == std::string::npos)
            return false;
        std::sort(names.begin(), names.end());
        return ReadHostPng(String(mTree.Path(run + "/frames/" + names.back()).c_str()), frame.mWidth, frame.mHeight,
                           frame.mRgb) &&
               frame.mWidth == kMeshWidth && frame.mHeight == kMeshHeight;
    }

    TempTree mTree;
    int32_t mPacks = 0;
    int32_t mRuns = 0;
};

// Inside the left and the right face, on the picture's middle row.
constexpr int32_t kLeftFaceX = 62, kRightFaceX = 98, kFaceY = 60;

// The face checks: the left face redder than blue and the right face bluer than red, each with
// pixels that differ (the texture's checker and the normal map's bevels).
void ExpectLitFaces(const MeshFrame& frame) {
    const uint8_t* left = frame.At(kLeftFaceX, kFaceY);
    const uint8_t* right = frame.At(kRightFaceX, kFaceY);
    // The cool face is a darker blue over a blue background: a smaller margin tells it apart.
    EXPECT_GT(MeshDistance(left, kMeshBackground), 25) << "no crate at the left pixel";
    EXPECT_GT(MeshDistance(right, kMeshBackground), 25) << "no crate at the right pixel";
    EXPECT_GT(left[0], left[2]) << "left " << int(left[0]) << "," << int(left[1]) << "," << int(left[2]);
    EXPECT_GT(right[2], right[0]) << "right " << int(right[0]) << "," << int(right[1]) << "," << int(right[2]);
    for (const int32_t x : {kLeftFaceX, kRightFaceX}) {
        int spread = 0;
        for (int32_t dy = -10; dy <= 10; ++dy)
            for (int32_t dx = -6; dx <= 6; ++dx)
                spread = std::max(spread, MeshDistance(frame.At(x, kFaceY), frame.At(x + dx, kFaceY + dy)));
        EXPECT_GT(spread, 20) << "a flat face around x = " << x;
    }
}

} // namespace

TEST_F(QvgameMeshTest, TheCrateShowsAWarmLeftFaceAndACoolRightFace) {
    MeshFrame frame;
    ASSERT_TRUE(Run(MakePack(""), 60, {}, frame)) << frame.mOut;
    ExpectLitFaces(frame);
}

// Half the constant alpha mixes the crate with the background; a hidden texture takes its triangles
// away.
TEST_F(QvgameMeshTest, ConstantAlphaBlendsAndAHiddenTextureRemovesTheCrate) {
    MeshFrame opaque, blended, hidden;
    ASSERT_TRUE(Run(MakePack(""), 60, {}, opaque)) << opaque.mOut;
    ASSERT_TRUE(Run(MakePack("  Render Constant Alpha | float | 0.5\n"), 60, {}, blended)) << blended.mOut;
    ASSERT_TRUE(Run(MakePack("  crate - Visible | bool | false\n"), 60, {}, hidden)) << hidden.mOut;
    for (const int32_t x : {kLeftFaceX, kRightFaceX}) {
        const uint8_t* a = opaque.At(x, kFaceY);
        const uint8_t* b = blended.At(x, kFaceY);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(b[c], (a[c] + kMeshBackground[c]) / 2.0, 6.0) << "x " << x << " channel " << c;
        EXPECT_LE(MeshDistance(hidden.At(x, kFaceY), kMeshBackground), 3) << "x " << x;
    }
}

// After the settling time and the countdown (780 frames), the lights are baked into the vertices:
// the crate switches to the vertex-colour twin of its effect and keeps its faces.
TEST_F(QvgameMeshTest, SettledLightsBakeIntoTheVertexColourEffect) {
    MeshFrame early, late;
    const std::string pack = MakePack("");
    ASSERT_TRUE(Run(pack, 60, {}, early)) << early.mOut;
    EXPECT_EQ(early.mOut.find("normalmap3lights_bmp_vcol_qlo.k3fxb"), std::string::npos) << early.mOut;
    ASSERT_TRUE(Run(pack, 800, {}, late)) << late.mOut;
    EXPECT_NE(late.mOut.find("loaded \"normalmap3lights_bmp_vcol_qlo.k3fxb\""), std::string::npos) << late.mOut;
    ExpectLitFaces(late);
}

// The same scene through the fixed-function effects of an ES-CM 1.1 context (no normal map there, so
// only the checker varies a face).
TEST_F(QvgameMeshTest, Es1DrawsTheSameLitFaces) {
    MeshFrame frame;
    ASSERT_TRUE(Run(MakePack(""), 60, {"--es1"}, frame)) << frame.mOut;
    ExpectLitFaces(frame);
}
