#pragma once
// The engine fixture with the real scene folder in place of its scene recorder, over a pack that
// the demo builder makes from small sources: module templates, a class set "thing.prop", the scene
// "room.scene" (camera "Cam" at (0, 2, -4), "Box" at (1, 0, 0), "Shelf" attached to "Box") and
// "bare.scene" (no camera), a selectable class set "pick.prop" (a unit box standing on its origin),
// a culling camera's class set "lens.prop", a navigation camera's "navlens.prop" (not pushed), a text class
// set "sign.prop" and the walk boxes "demo.wbox". Scripts run on the engine's script state;
// frames advance by hand.
#include "engine/EngineTestFixture.h"
#include "engine/ScriptChunkRun.h"

#include "meta/ValueTypeReflection.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "scene/SceneWiring.h"
#include "script/ScriptManager.h"
#include "script/ScriptRun.h"

#include <string>
#include <vector>

class SceneScriptTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        WriteScenePack();
        InstallSceneFolder();
        ASSERT_TRUE(Start());
        Frame();
        ASSERT_NE(GetScriptState(), nullptr);
    }

    void WriteScenePack() {
        const std::vector<std::pair<std::string, std::string>> sources = {
            {"module_scene.prop.txt", "# scene agents\n"},
            {"module_camera.prop.txt", "Camera Push | bool | true\n"},
            {"module_renderable.prop.txt", "# meshes\n"},
            {"thing.prop.txt", "parent module_renderable.prop\n"},
            {"room.scene.txt", "scene room.scene\n"
                               "agent room.scene | module_scene.prop\n"
                               "agent Cam | module_camera.prop\n"
                               "  Scene: Start Position | Vector3 | 0, 2, -4\n"
                               "agent Box | thing.prop\n"
                               "  Scene: Start Position | Vector3 | 1, 0, 0\n"
                               "agent Shelf | thing.prop\n"
                               "  Scene: Attached | bool | true\n"
                               "  Scene: Attach Agent | String | Box\n"
                               "  Scene: Attach Node | Symbol | Box\n"},
            {"bare.scene.txt", "scene bare.scene\nagent bare.scene | module_scene.prop\n"},
            // Pickable things, a camera that culls, and a one-quad floor "demo.wbox".
            {"module_selectable.prop.txt", "Game Selectable | bool | true\n"},
            {"pick.prop.txt", "parent module_selectable.prop\n"
                              "Extents Min | Vector3 | -0.5, 0, -0.5\n"
                              "Extents Max | Vector3 | 0.5, 1, 0.5\n"},
            {"lens.prop.txt", "parent module_camera.prop\n"
                              "Field of View | float | 60\n"
                              "Clip Plane - Near | float | 0.1\n"
                              "Clip Plane - Far | float | 100\n"
                              "Cull Objects | bool | true\n"},
            {"demo.wbox.txt", "name demo.wbox\nv 0 0 0\nv 0 0 1\nv 1 0 0\nv 1 0 1\nq 0 1 2 3\n"},
            // A navigation camera that stays off the scene's camera stack until a script puts it there.
            {"module_nav_cam.prop.txt", "# steering\n"},
            {"navlens.prop.txt", "parent module_camera.prop\n"
                                 "parent module_nav_cam.prop\n"
                                 "Field of View | float | 60\n"
                                 "Clip Plane - Near | float | 0.1\n"
                                 "Clip Plane - Far | float | 100\n"
                                 "Camera Push | bool | false\n"},
            // A text agent's class: the font "sign.font" (written by the sweep), no line limit.
            {"module_text.prop.txt", "# texts\n"},
            {"sign.prop.txt", "parent module_text.prop\n"
                              "Text Font | Handle<Font> | sign.font\n"
                              "Text Max Lines To Display | int | 0\n"
                              "Text Leading | float | 1\n"},
        };
        for (const auto& [name, text] : sources)
            mTree.WriteFile("src/" + name, text);
        std::string error;
        ASSERT_TRUE(BuildDemoPack(mTree.Path("src"), mTree.Path("pack"), mTree.Path("staging"), error)) << error;
    }

    static std::vector<std::string> Run(const std::string& code) { return RunScriptChunk(code); }
    static std::string RunOne(const std::string& code) { return RunScriptChunkOne(code); }

    // Asks for the scene and lets the frame's scene step open it.
    void OpenScene(const std::string& call) {
        Run(call);
        Frame();
    }

    static Agent* Find(const char* name) { return Agent::FindAgent(Symbol(name)); }
};
