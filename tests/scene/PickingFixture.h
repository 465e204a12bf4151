#pragma once
// The scene fixture with a screen: the null render device (1024 by 768, letterboxing on at 4:3, so
// the viewport is the whole buffer until a test resizes it) and a game window whose touches the test
// sets. Helpers make camera agents and agents with pick boxes at given places.
#include "SceneTestFixture.h"

#include "engine/GameWindow.h"
#include "render/NullRenderDevice.h"
#include "scene/Selectable.h"

#include <string>
#include <vector>

// A game window with touches the test sets.
class FakeTouchWindow final : public GameWindow {
public:
    struct Touch {
        int32_t mX;
        int32_t mY;
        int32_t mCursor;
    };

    int32_t GetTouchCount() override { return int32_t(mTouches.size()); }
    void GetTouchPosition(int32_t index, int32_t& x, int32_t& y) override {
        x = mTouches[size_t(index)].mX;
        y = mTouches[size_t(index)].mY;
    }
    int32_t GetTouchCursorIndex(int32_t index) override { return mTouches[size_t(index)].mCursor; }

    std::vector<Touch> mTouches;
};

class PickingTest : public WindowSceneTest<FakeTouchWindow> {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        ASSERT_NE(Window(), nullptr);
        mpScene = MakeOpenScene("pick.scene");
    }

    static FakeTouchWindow* Window() { return static_cast<FakeTouchWindow*>(GameEngine::GetGameWindow()); }

    std::string NextClassName(const char* stem) { return std::string(stem) + std::to_string(++mClassCount) + ".prop"; }

    Agent* Place(Scene* scene, const char* name, const Handle<PropertySet>& classSet, const Vector3& position,
                 const Quaternion& rotation = Quaternion()) {
        return CreateAgentInScene(scene, String(name), classSet, position, rotation, false);
    }

    // A camera agent pushed on the scene's stack: 60 degrees, clips 0.1 and 100000, looking along +z
    // from the position unless turned.
    Agent* AddCamera(Scene* scene, const char* name, const Vector3& position = Vector3(),
                     const Quaternion& rotation = Quaternion(), bool selectable = false) {
        const std::string className = NextClassName("camera_class_");
        Handle<PropertySet> set = selectable ? MakeClassSet(className.c_str(), {eModuleCamera, eModuleSelectable})
                                             : MakeClassSet(className.c_str(), {eModuleCamera});
        set->SetKeyValue(Symbol("Camera Push"), true);
        set->SetKeyValue(Symbol("Field of View"), 60.0f);
        set->SetKeyValue(Symbol("Clip Plane - Near"), 0.1f);
        set->SetKeyValue(Symbol("Clip Plane - Far"), 100000.0f);
        if (selectable) {
            set->SetKeyValue(Symbol("Extents Min"), Vector3{-1.0f, -1.0f, -1.0f});
            set->SetKeyValue(Symbol("Extents Max"), Vector3{1.0f, 1.0f, 1.0f});
        }
        return Place(scene, name, set, position, rotation);
    }

    // A class set deriving from the selectable template (and any further templates) with its box.
    Handle<PropertySet> BoxClass(const Vector3& min, const Vector3& max,
                                 std::initializer_list<AgentModuleTemplate> more = {}) {
        const std::string className = NextClassName("box_class_");
        PropertySet* set = new PropertySet();
        EXPECT_TRUE(set->AddParent(Template(eModuleSelectable), false));
        for (AgentModuleTemplate which : more)
            EXPECT_TRUE(set->AddParent(Template(which), false));
        set->SetKeyValue(Symbol("Extents Min"), min);
        set->SetKeyValue(Symbol("Extents Max"), max);
        HandleObjectInfo* info =
            ObjectCache::Get()->AddObject(String(className.c_str()), set, GetTypeDescription<PropertySet>());
        info->SetNonPurgable(true);
        return Handle<PropertySet>(info);
    }

    // An agent with a box of half-size `half` around its origin, at the position.
    Agent* AddBox(Scene* scene, const char* name, const Vector3& position, float half = 1.0f) {
        return Place(scene, name, BoxClass(Vector3{-half, -half, -half}, Vector3{half, half, half}), position);
    }

    static Selectable* SelectableOf(Agent* agent) {
        return agent && agent->GetNode() ? agent->GetNode()->GetObjData<Selectable>(Symbol(), false) : nullptr;
    }
    static Agent* AgentOf(Selectable* selectable) { return selectable ? selectable->GetAgent() : nullptr; }

    // The centre pixel of the null device's buffer.
    static constexpr int32_t kCenterX = NullRenderDevice::kWidth / 2;
    static constexpr int32_t kCenterY = NullRenderDevice::kHeight / 2;

    Scene* mpScene = nullptr;
    int32_t mClassCount = 0;
};
