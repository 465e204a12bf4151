/*
 * Checks how Selectable boxes are picked through the camera and how the global selectable list is
 * ordered. Tests place boxed agents, change them with WriteKey, which runs the change callbacks at
 * once, and then ask FindAtPixel, FindAtScreenPos or IsUnderPixel what lies at a point. The list
 * is shared state that matters to the results: its order breaks ties between equally good hits, so
 * several tests compare the whole order. The last two tests cover what a copied component takes
 * over, and the AfterEffect component with its own list and flag.
 */
#include "PickingFixture.h"

#include "meta/TypeDescription.h"
#include "scene/AfterEffect.h"

#include <vector>

class SelectableTest : public PickingTest {
protected:
    // Takes a snapshot from front to back, so that an expected order can be compared as one
    // vector.
    static std::vector<Selectable*> ListOrder() {
        std::vector<Selectable*> order;
        for (Selectable* s = Selectable::GetList().GetFirst(); s; s = Selectable::List::GetNext(s))
            order.push_back(s);
        return order;
    }

    // Picks at the pixel in the screen's middle, where boxes placed straight ahead of an unturned
    // camera lie. A null filter does not limit the pick to one scene.
    static Selectable* PickCenter(bool selectableOnly = true, Scene* filter = nullptr) {
        return Selectable::FindAtPixel(kCenterX, kCenterY, selectableOnly, filter);
    }
};

// Min and max are equal in x and z, so set-up raises those two maxima to min + 0.001 = 1.001. In y
// the box already reaches from 1 to 5 and stays as written.
TEST_F(SelectableTest, ExtentsAreClampedOnceAtSetUp) {
    Agent* agent = Place(mpScene, "Flat", BoxClass(Vector3{1, 1, 1}, Vector3{0, 5, 0}), Vector3());
    Selectable* selectable = SelectableOf(agent);
    ASSERT_NE(selectable, nullptr);
    EXPECT_EQ(selectable->mBoundingBox.mMin, (Vector3{1, 1, 1}));
    EXPECT_FLOAT_EQ(selectable->mBoundingBox.mMax.x, 1.001f);
    EXPECT_FLOAT_EQ(selectable->mBoundingBox.mMax.y, 5.0f);
    EXPECT_FLOAT_EQ(selectable->mBoundingBox.mMax.z, 1.001f);
    EXPECT_EQ(selectable->GetAgent(), agent);
    EXPECT_EQ(selectable->mSelectionOrder, 0);
    EXPECT_TRUE(selectable->IsGameSelectable());

    // Later changes are taken as they are.
    WriteKey(agent, "Extents Max", Vector3{-3, -3, -3});
    // The written maximum of -3 lies below the minimum of 1 and is kept, so code reading the box
    // cannot rely on max being above min.
    EXPECT_EQ(selectable->mBoundingBox.mMax, (Vector3{-3, -3, -3}));

    // Without extents keys the box is the 0.001 cube at the origin.
    Agent* bare = AddAgent(mpScene, "Bare", MakeClassSet("bare_class.prop", {eModuleSelectable}));
    ASSERT_NE(SelectableOf(bare), nullptr);
    EXPECT_EQ(SelectableOf(bare)->mBoundingBox.mMin, Vector3());
    EXPECT_FLOAT_EQ(SelectableOf(bare)->mBoundingBox.mMax.z, 0.001f);
}

TEST_F(SelectableTest, KeysOfAnotherTypeAreNotRead) {
    Agent* agent = AddBox(mpScene, "Box", Vector3{0, 0, 10});
    Selectable* selectable = SelectableOf(agent);
    ASSERT_NE(selectable, nullptr);
    // A float goes into a vector key and an integer 0 into a bool key. If the 0 were converted,
    // the agent would stop being selectable; instead both members keep their earlier values.
    WriteKey(agent, "Extents Min", 7.0f);
    WriteKey(agent, "Game Selectable", int32_t(0));
    EXPECT_EQ(selectable->mBoundingBox.mMin, (Vector3{-1, -1, -1}));
    EXPECT_TRUE(selectable->IsGameSelectable());
}

// The invariant is that game-selectable entries stand before the others. Switching one off moves
// it to the end and switching it on moves it to the front.
TEST_F(SelectableTest, GameSelectableKeepsTheListInvariant) {
    Agent* a = AddBox(mpScene, "A", Vector3{0, 0, 10});
    Agent* b = AddBox(mpScene, "B", Vector3{0, 0, 20});
    Selectable* sa = SelectableOf(a);
    Selectable* sb = SelectableOf(b);
    AddCamera(mpScene, "Cam");
    // New entries go to the front.
    ASSERT_EQ(ListOrder(), (std::vector<Selectable*>{sb, sa}));

    // This entry is already last, so switching it off leaves the order as it was.
    WriteKey(a, "Game Selectable", false);
    EXPECT_EQ(ListOrder(), (std::vector<Selectable*>{sb, sa}));
    EXPECT_FALSE(sa->IsGameSelectable());
    // Now both are off: b goes behind a, which gives a, b although b was in front before.
    WriteKey(b, "Game Selectable", false);
    EXPECT_EQ(ListOrder(), (std::vector<Selectable*>{sa, sb}));
    // A selectable-only pick sees neither; an unrestricted one takes the nearer.
    EXPECT_EQ(PickCenter(true), nullptr);
    // Box a stands at depth 10 and b at depth 20, so a wins although it is switched off.
    EXPECT_EQ(PickCenter(false), sa);

    WriteKey(b, "Game Selectable", true);
    EXPECT_EQ(ListOrder(), (std::vector<Selectable*>{sb, sa}));
    EXPECT_EQ(PickCenter(true), sb);
    // The same value again moves nothing.
    sb->SetGameSelectable(true);
    sa->SetGameSelectable(false);
    EXPECT_EQ(ListOrder(), (std::vector<Selectable*>{sb, sa}));
}

TEST_F(SelectableTest, EqualPrioritiesTakeTheSmallerParameterThenListOrder) {
    AddCamera(mpScene, "Cam");
    struct Case {
        const char* mpName;
        float mFirstZ;  // made first: later in the list
        float mSecondZ; // made second: first in the list
        int mWinner;    // 0 first, 1 second
    };
    // The hit parameter decides first: depth 10 beats depth 30 whichever box was made first. With
    // both at 15 the parameters are equal, and the box made second wins because it stands nearer
    // the front of the list.
    const Case cases[] = {
        {"nearer made first", 10.0f, 30.0f, 0},
        {"nearer made second", 30.0f, 10.0f, 1},
        {"same place keeps list order", 15.0f, 15.0f, 1},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        const std::string first = "First" + std::to_string(index);
        const std::string second = "Second" + std::to_string(index);
        ++index;
        Agent* a = AddBox(mpScene, first.c_str(), Vector3{0, 0, c.mFirstZ});
        Agent* b = AddBox(mpScene, second.c_str(), Vector3{0, 0, c.mSecondZ});
        EXPECT_EQ(AgentOf(PickCenter()), c.mWinner == 0 ? a : b);
        // Both boxes go before the next case, since a leftover one at the same pixel could win its
        // pick.
        mpScene->DeleteAgent(a);
        mpScene->DeleteAgent(b);
    }
}

// Scene priority is compared before distance. The box at depth 900 wins while its scene has
// priority 1 against 0, and loses to the box at depth 5 once its scene drops to -1.
TEST_F(SelectableTest, HigherRenderPriorityWinsAtAnyDistance) {
    Scene* front = MakeOpenScene("front.scene");
    AddCamera(mpScene, "Cam");
    AddCamera(front, "FrontCam");
    Agent* near = AddBox(mpScene, "Near", Vector3{0, 0, 5});
    Agent* far = AddBox(front, "Far", Vector3{0, 0, 900});
    mpScene->SetRenderPriority(0);
    front->SetRenderPriority(1);
    EXPECT_EQ(AgentOf(PickCenter()), far);
    front->SetRenderPriority(-1);
    EXPECT_EQ(AgentOf(PickCenter()), near);
    // The filter limits the pick to one scene.
    EXPECT_EQ(AgentOf(PickCenter(true, front)), far);
}

TEST_F(SelectableTest, FarEndInsideScoresOne) {
    AddCamera(mpScene, "Cam");
    // Entered at depth 5, but the segment ends inside it: t = 1, behind a box at depth 5000.
    Agent* deep = Place(mpScene, "Deep", BoxClass(Vector3{-1, -1, 5}, Vector3{1, 1, 20000}), Vector3());
    // This box is hit before the end of the segment, so its parameter is below 1 and beats the
    // deep box, even though the deep box begins at depth 5.
    Agent* middle = AddBox(mpScene, "Middle", Vector3{0, 0, 5000});
    EXPECT_EQ(AgentOf(PickCenter()), middle);
    mpScene->DeleteAgent(middle);
    // A parameter of exactly 1 is still a hit, so the deep box is found once nothing else
    // competes.
    EXPECT_EQ(AgentOf(PickCenter()), deep);
}

TEST_F(SelectableTest, CameraInsideABoxScoresZeroButIsNotUnderThePixel) {
    AddCamera(mpScene, "Cam");
    Agent* around = AddBox(mpScene, "Around", Vector3(), 3.0f);
    Agent* front = AddBox(mpScene, "Front", Vector3{0, 0, 5});
    // The camera stands inside this box, which gives it the parameter 0, smaller than that of the
    // front box ahead.
    EXPECT_EQ(AgentOf(PickCenter()), around);
    EXPECT_EQ(AgentOf(Selectable::FindAtScreenPos(true, nullptr, 0.5f, 0.5f)), around);
    // The single test differs from the pick here: a parameter of 0 does not count as being under
    // the pixel.
    EXPECT_FALSE(Selectable::IsUnderPixel(SelectableOf(around), kCenterX, kCenterY));
    // Just this one box is tested, so the surrounding box that wins the pick does not hide it.
    EXPECT_TRUE(Selectable::IsUnderPixel(SelectableOf(front), kCenterX, kCenterY));
    // Off to the side the front box is missed, whatever stands in front.
    EXPECT_FALSE(Selectable::IsUnderPixel(SelectableOf(front), 0, 0));
    EXPECT_EQ(Selectable::FindForAgent(front), SelectableOf(front));
}

TEST_F(SelectableTest, CandidatesThatAreNeverPicked) {
    Agent* camera = AddCamera(mpScene, "Cam", Vector3(), Quaternion(), true);
    ASSERT_NE(SelectableOf(camera), nullptr);
    // The camera's own box surrounds it, yet its own camera never picks it.
    EXPECT_EQ(PickCenter(false), nullptr);

    Agent* box = AddBox(mpScene, "Box", Vector3{0, 0, 10});
    ASSERT_EQ(AgentOf(PickCenter()), box);
    struct Case {
        const char* mpName;
        // A plain function pointer is enough because the lambdas capture nothing; the last
        // argument switches the condition on or off.
        void (*mpApply)(Agent*, Scene*, bool on);
    };
    const Case cases[] = {
        {"hidden agent", [](Agent* a, Scene*, bool on) { a->SetHidden(on); }},
        {"hidden scene", [](Agent*, Scene* s, bool on) { s->SetHidden(on); }},
        {"scene takes no input", [](Agent*, Scene* s, bool on) { s->SetInputEnabled(!on); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        c.mpApply(box, mpScene, true);
        EXPECT_EQ(PickCenter(false), nullptr);
        EXPECT_EQ(Selectable::FindAtScreenPos(false, nullptr, 0.5f, 0.5f), nullptr);
        // The single-selectable test skips none of these checks.
        EXPECT_TRUE(Selectable::IsUnderPixel(SelectableOf(box), kCenterX, kCenterY));
        // Undoing the condition and picking again shows that it alone blocked the pick, and leaves
        // the next case with a pickable box.
        c.mpApply(box, mpScene, false);
        EXPECT_EQ(AgentOf(PickCenter()), box);
    }
    // The filter names a scene without boxes, so the result is null although the unfiltered pick
    // has just found one.
    Scene* other = MakeOpenScene("other.scene");
    EXPECT_EQ(PickCenter(true, other), nullptr);
}

// Without a camera there is no view to test a box against, so both functions report no hit. A null
// selectable also gives false.
TEST_F(SelectableTest, NoCameraNoPick) {
    Agent* box = AddBox(mpScene, "Box", Vector3{0, 0, 10});
    EXPECT_EQ(PickCenter(false), nullptr);
    EXPECT_FALSE(Selectable::IsUnderPixel(SelectableOf(box), kCenterX, kCenterY));
    EXPECT_FALSE(Selectable::IsUnderPixel(nullptr, kCenterX, kCenterY));
}

TEST_F(SelectableTest, ScreenPositionPicksAsThePixel) {
    AddCamera(mpScene, "Cam");
    // A turned agent, boxes of several sizes overlapping on screen, all nearer than depth 500.
    const float s = 0.38268343f, c = 0.92387953f; // 45 degrees about y
    // The quaternion holds the sine and cosine of half the angle, here 22.5 degrees for a turn of
    // 45.
    Place(mpScene, "Turned", BoxClass(Vector3{-2, -1, -0.5f}, Vector3{2, 1, 0.5f}), Vector3{1.3f, 0.2f, 12},
          Quaternion{0, s, 0, c});
    AddBox(mpScene, "Small", Vector3{-0.7f, 0.4f, 6}, 0.45f);
    AddBox(mpScene, "Wide", Vector3{2.1f, -1.7f, 30}, 6.0f);
    AddBox(mpScene, "Far", Vector3{-25.3f, 11.1f, 90}, 9.0f);
    int32_t hits = 0;
    // The steps of 23 and 29 pixels give 34 rows of 36 points on the 1024 by 768 screen, 1224
    // comparisons in all.
    for (int32_t y = 5; y < NullRenderDevice::kHeight; y += 23) {
        for (int32_t x = 3; x < NullRenderDevice::kWidth; x += 29) {
            Selectable* byPixel = Selectable::FindAtPixel(x, y, true, nullptr);
            Selectable* byScreen = Selectable::FindAtScreenPos(
                true, nullptr, float(x) / float(NullRenderDevice::kWidth), float(y) / float(NullRenderDevice::kHeight));
            EXPECT_EQ(byPixel, byScreen) << "pixel " << x << ", " << y;
            hits += byPixel != nullptr;
        }
    }
    // Two null results also compare equal, so without this count the loop could pass with no box
    // hit at all.
    EXPECT_GT(hits, 50); // the grid does meet the boxes
}

TEST_F(SelectableTest, CopiesTakeSettingsOnly) {
    Agent* agent = AddBox(mpScene, "Box", Vector3{0, 0, 10});
    Selectable* original = SelectableOf(agent);
    original->mSelectionOrder = 7;
    WriteKey(agent, "Game Selectable", false);
    // Counted while the agent's own selectable is listed; the later counts are compared with this
    // one.
    const int32_t count = Selectable::GetList().GetCount();

    TypeDescription* type = GetTypeDescription<Selectable>();
    ASSERT_NE(type, nullptr);
    auto* copy = static_cast<Selectable*>(type->New());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Selectable::GetList().GetCount(), count + 1); // made through the description: listed
    type->Delete(copy);

    // Raw aligned storage lets the description build the copy in place. It must be ended with
    // Destroy, which frees no memory.
    alignas(Selectable) unsigned char memory[sizeof(Selectable)];
    type->CopyConstruct(memory, original);
    auto* copied = reinterpret_cast<Selectable*>(memory);
    EXPECT_EQ(copied->mBoundingBox, original->mBoundingBox);
    EXPECT_EQ(copied->mSelectionOrder, 7);
    EXPECT_FALSE(copied->IsGameSelectable());
    EXPECT_EQ(copied->GetAgent(), nullptr);
    EXPECT_EQ(Selectable::GetList().GetCount(), count);
    // Checked before any weak pointer to the copy is made, as making one gives the object a slot.
    // A slot taken over from the original would tie the weak pointers of both objects together.
    EXPECT_EQ(copied->mpWeakPointerSlot, nullptr);
    WeakPtr<Selectable> weakCopy(copied);
    WeakPtr<Selectable> weakOriginal(original);
    EXPECT_NE(weakCopy.GetSlot(), weakOriginal.GetSlot());
    // Changing and destroying the copy leaves the list and the agent's keys alone.
    copied->SetGameSelectable(true);
    type->Destroy(copied);
    EXPECT_EQ(weakCopy.Get(), nullptr);
    EXPECT_EQ(Selectable::GetList().GetCount(), count);
    // The original still follows its key, so destroying the copy did not remove the original's
    // change callback.
    WriteKey(agent, "Extents Min", Vector3{-2, -2, -2});
    EXPECT_EQ(original->mBoundingBox.mMin, (Vector3{-2, -2, -2}));
    EXPECT_EQ(weakOriginal.Get(), original);
}

TEST_F(SelectableTest, AfterEffectFollowsItsKey) {
    Handle<PropertySet> plain = MakeClassSet("ae_plain.prop", {eModuleAfterEffect});
    Handle<PropertySet> marked = MakeClassSet("ae_marked.prop", {eModuleAfterEffect});
    // Set before the agent is made, so this covers the value read at set-up; the later write on
    // the plain agent covers the callback.
    marked->SetKeyValue(Symbol("Selectable"), true);
    const int32_t before = AfterEffect::GetList().GetCount();
    Agent* a = AddAgent(mpScene, "PlainAE", plain);
    Agent* b = AddAgent(mpScene, "MarkedAE", marked);
    AfterEffect* ea = a->GetNode()->GetObjData<AfterEffect>(Symbol(), false);
    AfterEffect* eb = b->GetNode()->GetObjData<AfterEffect>(Symbol(), false);
    ASSERT_NE(ea, nullptr);
    ASSERT_NE(eb, nullptr);
    EXPECT_FALSE(ea->IsSelectable());
    EXPECT_TRUE(eb->IsSelectable());
    EXPECT_EQ(AfterEffect::GetList().GetCount(), before + 2);
    // After-effects join their list at the end, unlike selectables, which join at the front.
    EXPECT_EQ(AfterEffect::GetList().GetLast(), eb);
    WriteKey(a, "Selectable", true);
    EXPECT_TRUE(ea->IsSelectable());

    // A copy takes the flag only.
    AfterEffect copy(*eb);
    EXPECT_TRUE(copy.IsSelectable());
    EXPECT_EQ(copy.GetAgent(), nullptr);
    EXPECT_EQ(AfterEffect::GetList().GetCount(), before + 2);

    // Deleting the agent takes its effect off the list. The local copy is still alive here and was
    // not counted.
    mpScene->DeleteAgent(a);
    EXPECT_EQ(AfterEffect::GetList().GetCount(), before + 1);
}
