/*
 * Creates agents from class property sets and checks which module set-ups match them and which
 * object data ends up on their nodes. A recorder installed in SetUp logs each set-up call, matched
 * or not, into mCalls. Create empties that log before it adds an agent to the open scene, so the
 * log describes that agent alone, and Matched reduces it to the names that applied. A test that
 * adds an agent in another way has to clear the log itself. Templates are shared state, so a test
 * that releases them loads them again.
 */
#include "SceneTestFixture.h"

#include "scene/AfterEffect.h"
#include "scene/Rollover.h"
#include "scene/SceneInstData.h"
#include "scene/Selectable.h"
#include "walk/FootSteps.h"
#include "walk/FootSteps.h"
#include "walk/PathTo.h"
#include "walk/WalkAnimator.h"

#include <string>
#include <vector>

class AgentModulesTest : public SceneTest {
protected:
    // One entry for each set-up that was tried, including those that did not match, so the
    // position in mCalls equals the set-up's index for a single agent.
    struct SetupCall {
        int32_t mIndex;
        std::string mName;
        Agent* mpAgent;
        bool mbMatched;
    };

    void SetUp() override {
        SceneTest::SetUp();
        SetAgentModuleSetupRecorderForTests([this](int32_t index, const char* name, Agent* agent, bool matched) {
            mCalls.push_back(SetupCall{index, name, agent, matched});
        });
        mpScene = MakeOpenScene("modules.scene");
    }

    // The set-ups that matched, by name, for the last agent set up.
    std::vector<std::string> Matched() const {
        std::vector<std::string> names;
        for (const SetupCall& call : mCalls) {
            if (call.mbMatched)
                names.push_back(call.mName);
        }
        return names;
    }

    Agent* Create(const char* name, const Handle<PropertySet>& classSet) {
        // Set-ups run while the agent is added to the open scene, so the log must be emptied
        // before the call and not after it.
        mCalls.clear();
        return AddAgent(mpScene, name, classSet);
    }

    Scene* mpScene = nullptr;
    std::vector<SetupCall> mCalls;
};

TEST_F(AgentModulesTest, TwentySetUpsRunInTheirOrder) {
    std::vector<AgentModuleTemplate> all;
    for (int32_t i = 0; i < kAgentModuleTemplateCount; ++i)
        all.push_back(AgentModuleTemplate(i));
    PropertySet* everything = new PropertySet();
    // One class set gets every template as a parent, so each set-up finds its condition met. This
    // also covers set-ups that need two templates, such as the navigation camera.
    for (AgentModuleTemplate which : all)
        ASSERT_TRUE(everything->AddParent(Template(which), false));
    // The set goes into the object cache first, since the class handle is made from the cache's
    // info for it.
    HandleObjectInfo* info =
        ObjectCache::Get()->AddObject(String("everything.prop"), everything, GetTypeDescription<PropertySet>());
    Agent* agent = Create("Everything", Handle<PropertySet>(info));
    ASSERT_NE(agent, nullptr);

    const std::vector<std::string> expected = {"SceneInstData",
                                               "LightInstance",
                                               "Camera",
                                               "Selectable",
                                               "SkeletonInstance",
                                               "RenderObject_Mesh",
                                               "PathTo",
                                               "NavCam",
                                               "RenderObject_Text",
                                               "Rollover",
                                               "Trigger",
                                               "Dialog",
                                               "FootSteps",
                                               "WalkAnimator",
                                               "Style",
                                               "LipSync",
                                               "LipSync2",
                                               "MoviePlayer",
                                               "RenderObject_Viewport",
                                               "AfterEffect"};
    ASSERT_EQ(mCalls.size(), expected.size());
    for (size_t i = 0; i < mCalls.size(); ++i) {
        // Index, name and agent are checked together, so a set-up that is added, removed or moved
        // shows up at the first position that differs. The order matters because it is also the
        // order in which modules hang on the node.
        EXPECT_EQ(mCalls[i].mIndex, int32_t(i));
        EXPECT_EQ(mCalls[i].mName, expected[i]);
        EXPECT_EQ(mCalls[i].mpAgent, agent);
        EXPECT_TRUE(mCalls[i].mbMatched) << expected[i];
    }
    Node* node = agent->GetNode();
    EXPECT_NE(node->GetObjData<SceneInstData>(Symbol(), false), nullptr);
    EXPECT_NE(node->GetObjData<Camera>(Symbol(), false), nullptr);
    EXPECT_NE(node->GetObjData<Selectable>(Symbol(), false), nullptr);
    EXPECT_NE(node->GetObjData<Rollover>(Symbol(), false), nullptr);
    EXPECT_NE(node->GetObjData<AfterEffect>(Symbol(), false), nullptr);
    EXPECT_NE(node->GetObjData<PathTo>(Symbol(), false), nullptr);
    EXPECT_NE(node->GetObjData<WalkAnimator>(Symbol(), false), nullptr);
    EXPECT_NE(node->GetObjData<FootSteps>(Symbol(), false), nullptr);
    // With the navigation camera (which brings the animation manager and the mover), the trigger, the
    // two lip syncs, the viewport, the path agent, the footsteps, the walk animator and the acting
    // style: fifteen modules exist so far.
    EXPECT_EQ(node->GetObjDataCount(), 15);
}

TEST_F(AgentModulesTest, NoTemplateNoModule) {
    // The element type is written out because empty braces alone don't say whether the list holds
    // template ids or handles, and MakeClassSet is called with both.
    Agent* agent = Create("Plain", MakeClassSet("plain_class.prop", std::initializer_list<AgentModuleTemplate>{}));
    ASSERT_NE(agent, nullptr);
    // A set-up is recorded even when it does not apply, so the full count is expected together
    // with an empty list of matches and a node without object data.
    EXPECT_EQ(mCalls.size(), size_t(kAgentModuleSetupCount));
    EXPECT_TRUE(Matched().empty());
    EXPECT_EQ(agent->GetNode()->GetObjDataCount(), 0);
}

TEST_F(AgentModulesTest, TemplateItselfOrAnyDepthOfDerivation) {
    // "near" derives from the camera template and "far" from "near", so the cases cover a distance
    // of zero, one and two steps from the template.
    Handle<PropertySet> near = MakeClassSet("near.prop", {Template(eModuleCamera)});
    Handle<PropertySet> far = MakeClassSet("far.prop", {near});
    struct Case {
        const char* mpAgent;
        Handle<PropertySet> mClass;
    };
    const Case cases[] = {
        {"TemplateAgent", Template(eModuleCamera)},
        {"NearAgent", near},
        {"FarAgent", far},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpAgent);
        Agent* agent = Create(c.mpAgent, c.mClass);
        ASSERT_NE(agent, nullptr);
        EXPECT_EQ(Matched(), std::vector<std::string>{"Camera"});
        Camera* camera = CameraOf(agent);
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(camera->GetAgent(), agent);
        EXPECT_EQ(camera->GetScene(), mpScene);
    }
}

TEST_F(AgentModulesTest, FurtherConditionsOfNavCamAndLipSync) {
    // The navigation camera template does nothing by itself: without the camera template there is
    // no match and no camera. With both, "Camera" is recorded before "NavCam" although the class
    // lists them the other way round.
    Agent* navOnly = Create("NavOnly", MakeClassSet("nav_only.prop", {eModuleNavCam}));
    ASSERT_NE(navOnly, nullptr);
    EXPECT_TRUE(Matched().empty());
    EXPECT_EQ(CameraOf(navOnly), nullptr);

    Agent* nav = Create("Nav", MakeClassSet("nav_cam.prop", {eModuleNavCam, eModuleCamera}));
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(Matched(), (std::vector<std::string>{"Camera", "NavCam"}));

    Agent* talker = Create("Talker", MakeClassSet("talker.prop", {eModuleLipSync}));
    ASSERT_NE(talker, nullptr);
    // One template drives two set-ups here, which stand next to each other at indexes 15 and 16.
    EXPECT_EQ(Matched(), (std::vector<std::string>{"LipSync", "LipSync2"}));
    EXPECT_EQ(mCalls[15].mName, "LipSync");
    EXPECT_EQ(mCalls[16].mName, "LipSync2");

    // The cursor template has no set-up; the dialog set-up matches and makes nothing.
    Agent* other = Create("Other", MakeClassSet("other.prop", {eModuleCursor, eModuleDialog}));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(Matched(), std::vector<std::string>{"Dialog"});
    EXPECT_EQ(other->GetNode()->GetObjDataCount(), 0);
}

// A referenced agent gets every module but the scene module. It is made while its scene is closed,
// marked, and set up when the scene opens.
TEST_F(AgentModulesTest, ReferencedAgentGetsNoSceneModule) {
    Scene* closed = MakeScene("closed.scene");
    Handle<PropertySet> both = MakeClassSet("scene_cam.prop", {eModuleScene, eModuleCamera});
    Agent* agent = AddAgent(closed, "closed.scene", both);
    ASSERT_NE(agent, nullptr);
    // The flag has to be set between adding the agent and opening the scene, because the set-ups
    // run at Open and read it then. AddAgent is used directly, so the log is cleared by hand.
    agent->mbReferenced = true;
    mCalls.clear();
    closed->Open();
    EXPECT_EQ(Matched(), std::vector<std::string>{"Camera"});
    EXPECT_EQ(agent->GetNode()->GetObjData<SceneInstData>(Symbol(), false), nullptr);
    EXPECT_NE(CameraOf(agent), nullptr);

    // The same class on an agent that is not referenced gets both modules, which shows that the
    // flag and not the class kept the scene module away.
    Agent* own = Create("modules.scene", both);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(Matched(), (std::vector<std::string>{"SceneInstData", "Camera"}));
}

// Object data die newest first, so modules hung in dispatch order die in reverse.
TEST_F(AgentModulesTest, ModulesHangInDispatchOrder) {
    // The class names the camera first, but the scene module must still hang first on the node:
    // the dispatch order decides, not the order of the parents.
    Agent* agent = Create("modules.scene", MakeClassSet("scene_and_cam.prop", {eModuleCamera, eModuleScene}));
    ASSERT_NE(agent, nullptr);
    ObjData* first = agent->GetNode()->GetFirstObjData();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->mpNext, nullptr);
    EXPECT_EQ(first->mpType, GetTypeDescription<SceneInstData>());
    EXPECT_EQ(first->mpNext->mpType, GetTypeDescription<Camera>());
    EXPECT_EQ(first->mName, Symbol());
    // The last object data is the second one, so the node holds exactly these two modules.
    EXPECT_EQ(agent->GetNode()->GetLastObjData(), first->mpNext);
}

TEST_F(AgentModulesTest, ReleasedTemplatesMatchNothing) {
    ReleaseAgentModuleTemplates();
    EXPECT_TRUE(Template(eModuleCamera).IsNull());
    Agent* agent = Create("Late", MakeClassSet("late.prop", std::initializer_list<AgentModuleTemplate>{}));
    ASSERT_NE(agent, nullptr);
    EXPECT_TRUE(Matched().empty());
    // The templates are shared by all tests, so they are loaded again here; the name check
    // confirms that the camera template is back.
    InitAgentModuleTemplates();
    EXPECT_STREQ(Template(eModuleCamera).GetObjectName().c_str(), "module_camera.prop");
}
