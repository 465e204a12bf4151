// The agent rows in space against a double-precision reference of the same formulas, over the
// fixture's open scene ("Shelf" attached to "Box"); skeleton nodes, frame steps, class sets, corners.
#include "script_api/SceneScriptFixture.h"

#include "animation/Skeleton.h"
#include "animation/SkeletonInstance.h"
#include "common/ConsoleCapture.h"
#include "core/ConsoleCategory.h"
#include "core/FrameClock.h"
#include "meta/resource/ObjectCache.h"
#include "scene/Node.h"
#include "scene/Selectable.h"

#include <cmath>
#include <sstream>

namespace agent_space_functions_test {

// The reference: quaternions and vectors in double precision.
struct V {
    double x, y, z;
};
struct Q {
    double x, y, z, w;
};
Q Mul(const Q& a, const Q& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
            a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
Q Conj(const Q& q) { return {-q.x, -q.y, -q.z, q.w}; }
V Rotate(const V& v, const Q& q) {
    const Q r = Mul(Mul(q, Q{v.x, v.y, v.z, 0.0}), Conj(q));
    return {r.x, r.y, r.z};
}
V Add(const V& a, const V& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V Sub(const V& a, const V& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Q About(const V& axis, double degrees) {
    const double h = degrees * M_PI / 360.0;
    return {axis.x * std::sin(h), axis.y * std::sin(h), axis.z * std::sin(h), std::cos(h)};
}
// Rz · Ry · Rx: about x first, then y, then z.
Q Euler(const V& degrees) {
    return Mul(About({0, 0, 1}, degrees.z), Mul(About({0, 1, 0}, degrees.y), About({1, 0, 0}, degrees.x)));
}

constexpr double kTolerance = 2e-5;

class AgentSpaceFunctionsTest : public SceneScriptTest {
protected:
    void SetUp() override {
        SceneScriptTest::SetUp();
        OpenScene("SceneOpen('room')");
        ASSERT_NE(Find("Box"), nullptr);
        ASSERT_NE(Find("Shelf"), nullptr);
    }

    static int32_t ScriptErrors(const ConsoleCapture& capture) {
        int32_t count = 0;
        for (const CapturedLine& line : capture.Lines())
            count += line.Category() == kConsoleCategoryScriptError && line.mLevel == kConsoleLevelError;
        return count;
    }

    // The numbers the code returns (a vector or quaternion table flattened x, y, z[, w]).
    static std::vector<double> Numbers(const std::string& code) {
        const std::string text =
            RunOne("local r = {" + code +
                   "} local out = {} for _, v in ipairs(r) do "
                   "if type(v) == 'table' then for _, k in ipairs({'x', 'y', 'z', 'w'}) do "
                   "if v[k] then out[#out + 1] = string.format('%.9g', v[k]) end end "
                   "else out[#out + 1] = string.format('%.9g', v) end end return table.concat(out, ' ')");
        std::vector<double> numbers;
        std::istringstream in(text);
        for (double d; in >> d;)
            numbers.push_back(d);
        return numbers;
    }
    static void ExpectNear(const std::string& code, const std::vector<double>& expected) {
        const std::vector<double> got = Numbers(code);
        ASSERT_EQ(got.size(), expected.size()) << code;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], expected[i], kTolerance) << code << " component " << i;
    }
    static std::vector<double> Of(const V& v) { return {v.x, v.y, v.z}; }
    static std::vector<double> Of(const Q& q) { return {q.x, q.y, q.z, q.w}; }
};

// Box at (0, 0, 5) turned 90 degrees about y; Shelf, attached to it, at local (1, 0, 0).
TEST_F(AgentSpaceFunctionsTest, AttachedAgentMatchesTheReference) {
    Run("AgentSetPos('Box', {x = 0, y = 0, z = 5}) AgentSetRot('Box', {x = 0, y = 90, z = 0}) "
        "AgentSetPos('Shelf', {x = 1, y = 0, z = 0}) AgentSetRot('Shelf', {x = 0, y = 0, z = 0})");
    const V boxPos{0, 0, 5};
    const Q boxRot = Euler({0, 90, 0});
    ExpectNear("AgentGetWorldPos('Shelf')", {0, 0, 4});
    ExpectNear("AgentGetWorldPos('Shelf')", Of(Add(Rotate({1, 0, 0}, boxRot), boxPos)));
    ExpectNear("AgentGetForwardVec('Box', true)", {1, 0, 0});
    ExpectNear("AgentGetForwardVec('Shelf', true)", Of(Rotate({0, 0, 1}, boxRot)));
    // The world flag counts only with exactly two arguments.
    ExpectNear("AgentGetForwardVec('Shelf', true, 1)", {0, 0, 1});
    ExpectNear("AgentGetRightVec('Shelf', true)", Of(Rotate({-1, 0, 0}, boxRot)));
    ExpectNear("AgentGetWorldRotQuat('Shelf')", Of(boxRot));
    ExpectNear("AgentGetWorldRot('Shelf')", {0, 90, 0});

    // Placed at a world point, Shelf stays attached with the local position that puts it there.
    Run("AgentSetWorldPos('Shelf', {x = 2, y = 0, z = 5})");
    ExpectNear("AgentGetPos('Shelf')", {0, 0, 2});
    ExpectNear("AgentGetPos('Shelf')", Of(Rotate(Sub({2, 0, 5}, boxPos), Conj(boxRot))));
    ExpectNear("AgentGetWorldPos('Shelf')", {2, 0, 5});
    EXPECT_EQ(Find("Shelf")->GetNode()->GetParent(), Find("Box")->GetNode());

    // A world rotation on an attached agent: the local one is conj(parent) x world.
    const V turn{20, 35, 0};
    Run("AgentSetWorldRot('Shelf', {x = 20, y = 35, z = 0})");
    ExpectNear("AgentGetQuat('Shelf')", Of(Mul(Conj(boxRot), Euler(turn))));
    ExpectNear("AgentGetWorldRot('Shelf')", {20, 35, 0});
    const Q world = Euler(turn);
    const V shelfPos{2, 0, 5};
    const V p{0.5, -2, 3};
    ExpectNear("AgentLocalToWorld('Shelf', {x = 0.5, y = -2, z = 3})", Of(Add(Rotate(p, world), shelfPos)));
    ExpectNear("AgentWorldToLocal('Shelf', {x = 0.5, y = -2, z = 3})", Of(Rotate(Sub(p, shelfPos), Conj(world))));
    ExpectNear("AgentRotateToWorld('Shelf', {x = 0.5, y = -2, z = 3})", Of(Rotate(p, world)));
    ExpectNear("AgentRotateToLocal('Shelf', {x = 0.5, y = -2, z = 3})", Of(Rotate(p, Conj(world))));
    ExpectNear("AgentDistanceToAgent('Box', 'Shelf')", {2});

    // Turns in the agent's own frame: the rotation multiplied on the right.
    const Q local = Mul(Conj(boxRot), world);
    Run("AgentIncRot('Shelf', {x = 1, y = 2, z = 0}, 40)");
    const V axis{1, 2, 0};
    const double length = std::sqrt(5.0) * std::sin(40 * M_PI / 360.0);
    Q r = About(axis, 40);
    const double n = std::sqrt(length * length + r.w * r.w);
    r = {r.x / n, r.y / n, r.z / n, r.w / n};
    ExpectNear("AgentGetQuat('Shelf')", Of(Mul(local, r)));
    Run("AgentSetRotFromQuat('Shelf', {x = 0, y = 0, z = 0, w = 1}) AgentIncYRot('Shelf', -30)");
    ExpectNear("AgentGetQuat('Shelf')", Of(About({0, 1, 0}, -30)));
}

TEST_F(AgentSpaceFunctionsTest, AnglesToAndFacing) {
    Run("AgentSetPos('Box', {x = 0, y = 0, z = 0}) AgentSetRot('Box', {x = 0, y = 0, z = 0})");
    ExpectNear("AgentGetAnglesTo('Box', {x = 0, y = 1, z = 1})", {0, -45});
    // The offset moves the eye in world axes: from (0, 1, 0) the point (1, 1, 1) is 45 degrees right.
    ExpectNear("AgentGetAnglesTo('Box', {x = 1, y = 1, z = 1}, {x = 0, y = 1, z = 0})", {45, 0});
    ExpectNear("AgentGetAnglesTo('Nobody', {x = 1, y = 1, z = 1})", {0, 0});
    // Turned 90 about y, the agent sees +x straight ahead.
    Run("AgentSetRot('Box', {x = 0, y = 90, z = 0})");
    ExpectNear("AgentGetAnglesTo('Box', {x = 3, y = 0, z = 0})", {0, 0});
    Run("AgentFacePos('Box', {x = 0, y = 0, z = -4})");
    ExpectNear("AgentGetForwardVec('Box')", {0, 0, -1});
}

// A step of 0.5 s (0.2 s at time scale 2.5): a rate of 90 turns by 45 degrees toward a point
// behind; a point ahead answers true and leaves the rotation alone.
TEST_F(AgentSpaceFunctionsTest, TurnTowardsTurnsAtMostTheRateTimesTheStep) {
    Run("AgentSetPos('Box', {x = 0, y = 0, z = 0}) AgentSetRot('Box', {x = 0, y = 0, z = 0})");
    FrameClock::SetTimeScale(2.5f);
    Frame(0.2);
    ASSERT_NEAR(FrameClock::GetFrameTime(), 0.5, 1e-6);
    EXPECT_EQ(RunOne("return AgentTurnTowards('Box', 90, {x = 0.001, y = 0, z = -10})"), "false");
    ExpectNear("AgentGetQuat('Box')", Of(About({0, 1, 0}, 45)));
    Run("AgentSetRot('Box', {x = 0, y = 0, z = 0})");
    EXPECT_EQ(RunOne("return AgentTurnTowards('Box', 90, {x = 0, y = 0, z = 10})"), "true");
    ExpectNear("AgentGetQuat('Box')", {0, 0, 0, 1});
    // Within this step's reach: the agent turns the whole way.
    EXPECT_EQ(RunOne("return AgentTurnTowards('Box', 90, {x = 1, y = 0, z = 2})"), "true");
    ExpectNear("AgentGetForwardVec('Box')", {1 / std::sqrt(5.0), 0, 2 / std::sqrt(5.0)});
    FrameClock::SetTimeScale(1.0f);
}

// Named nodes are the skeleton instance's joints; AgentGetWorldPos also finds added nodes.
TEST_F(AgentSpaceFunctionsTest, NodeNamesFindSkeletonJoints) {
    Skeleton skeleton;
    const auto entry = [](const char* name, int32_t parent, Vector3 position) {
        Skeleton::Entry e;
        e.mJointName = Symbol(name);
        e.mParentIndex = parent;
        e.mLocalPos = position;
        return e;
    };
    skeleton.mEntries.Add(entry("root", -1, Vector3{0.0f, 0.0f, 0.0f}));
    skeleton.mEntries.Add(entry("upper", 0, Vector3{0.0f, 0.0f, 0.0f}));
    skeleton.mEntries.Add(entry("lower", 1, Vector3{1.0f, 0.0f, 0.0f}));
    Agent* box = Find("Box");
    SkeletonInstance* instance = SkeletonInstance::Create(&skeleton, box, box->GetNode());
    ASSERT_NE(instance, nullptr);
    ASSERT_NE(instance->GetAddedNode(Symbol("prop"), true), nullptr);

    Run("AgentSetPos('Box', {x = 1, y = 0, z = 0}) AgentSetRot('Box', {x = 0, y = 0, z = 0})");
    Run("AgentSetRot('Box', {x = 0, y = 0, z = 90}, 'upper')");
    ExpectNear("AgentGetRot('Box', 'upper')", {0, 0, 90});
    ExpectNear("AgentGetQuat('Box', 'upper')", Of(About({0, 0, 1}, 90)));
    ExpectNear("AgentGetWorldPos('Box', 'lower')", {1, 1, 0});
    ExpectNear("AgentGetPos('Box', 'lower')", {1, 0, 0});
    // The agent's own node is untouched by a joint's rotation.
    ExpectNear("AgentGetQuat('Box')", {0, 0, 0, 1});

    struct Case {
        const char* mpCode;
        const char* mpResult;
        int32_t mScriptErrors;
    };
    const Case cases[] = {
        // An added node is found by AgentGetWorldPos only.
        {"return AgentGetWorldPos('Box', 'prop') ~= nil", "true", 0},
        {"return AgentGetPos('Box', 'prop')", "nil", 1},
        {"return AgentGetPos('Box', 'nothing')", "nil", 1},
        {"return AgentGetWorldPos('Box', 'nothing')", "nil", 1},
        {"local r = AgentGetRot('Box', 'nothing') return r.x == 0 and r.y == 0 and r.z == 0", "true", 1},
        {"return select('#', AgentGetQuat('Box', 'nothing'))", "0", 1},
        {"AgentSetRot('Box', {x = 5}, 'nothing') return AgentGetQuat('Box').w", "1", 1},
        {"AgentSetRotFromQuat('Box', {x = 1, y = 0, z = 0, w = 0}, 'nothing') return AgentGetQuat('Box').w", "1", 1},
        // A node name that is not text is the agent's own node.
        {"return AgentGetPos('Box', 7).x", "1", 0},
    };
    for (const Case& c : cases) {
        ConsoleCapture capture;
        EXPECT_EQ(RunOne(c.mpCode), c.mpResult) << c.mpCode;
        EXPECT_EQ(ScriptErrors(capture), c.mScriptErrors) << c.mpCode;
    }
}

// One result per direct parent of the scene set: Box's class set and 40 more.
TEST_F(AgentSpaceFunctionsTest, ClassPropertiesGiveEveryDirectParent) {
    Agent* box = Find("Box");
    PropertySet* sceneSet = box->GetSceneProperties().Get();
    ASSERT_NE(sceneSet, nullptr);
    const std::string before = RunOne("return select('#', AgentGetClassProperties('Box'))");
    ASSERT_EQ(before, "1");
    for (int32_t i = 0; i < 40; ++i) {
        const std::string name = "class_" + std::to_string(i) + ".prop";
        HandleObjectInfo* info =
            ObjectCache::Get()->AddObject(String(name.c_str()), new PropertySet(), GetTypeDescription<PropertySet>());
        ASSERT_FALSE(ObjectCache::Get()->IsEmptyInfo(info));
        info->SetNonPurgable(true);
        ASSERT_TRUE(sceneSet->AddParent(Handle<PropertySet>(info), false));
    }
    EXPECT_EQ(RunOne("return select('#', AgentGetClassProperties('Box'))"), "41");
    EXPECT_EQ(RunOne("local n = 0 for _, s in ipairs({AgentGetClassProperties('Box')}) do "
                     "n = n + (AgentIsParentProperty('Box', s) and 1 or 0) end return n"),
              "41");
    EXPECT_EQ(RunOne("return select('#', AgentGetClassProperties('Nobody'))"), "1");
}

// Bits 0, 1, 2 of the corner pick min (set) or max of x, y, z.
TEST_F(AgentSpaceFunctionsTest, CornersOfTheSelectionBox) {
    Agent* box = Find("Box");
    EXPECT_EQ(RunOne("local c = AgentGetCorner('Box', 7) return c.x .. ' ' .. c.y .. ' ' .. c.z"), "0 0 0");
    Selectable* selectable = box->GetNode()->GetObjData<Selectable>(Symbol(), true);
    ASSERT_NE(selectable, nullptr);
    selectable->SetAgent(box);
    selectable->SetExtentsMin(Vector3{-1.0f, -2.0f, -3.0f});
    selectable->SetExtentsMax(Vector3{1.0f, 2.0f, 3.0f});
    const char* const expected[8] = {"1 2 3",  "-1 2 3",  "1 -2 3",  "-1 -2 3",
                                     "1 2 -3", "-1 2 -3", "1 -2 -3", "-1 -2 -3"};
    for (int32_t corner = 0; corner < 8; ++corner)
        EXPECT_EQ(RunOne("local c = AgentGetCorner('Box', " + std::to_string(corner) +
                         ") return c.x .. ' ' .. c.y .. ' ' .. c.z"),
                  expected[corner])
            << corner;
    EXPECT_EQ(RunOne("local c = AgentGetCorner('Nobody', 7) return c.x .. ' ' .. c.y .. ' ' .. c.z"), "0 0 0");
}

// Sets in the cache under a name the rows can pass.
Handle<PropertySet> AddSet(const char* name, const Handle<PropertySet>& parent) {
    PropertySet* set = new PropertySet();
    if (parent.Get()) {
        EXPECT_TRUE(set->AddParent(parent, false));
    }
    HandleObjectInfo* info = ObjectCache::Get()->AddObject(String(name), set, GetTypeDescription<PropertySet>());
    EXPECT_FALSE(ObjectCache::Get()->IsEmptyInfo(info));
    info->SetNonPurgable(true);
    return Handle<PropertySet>(info);
}

// Importing and removing the keys of K that the source S holds, into and from the agent's own set.
TEST_F(AgentSpaceFunctionsTest, KeyGroupsImportAndRemove) {
    Handle<PropertySet> base = AddSet("kbase.prop", Handle<PropertySet>());
    Handle<PropertySet> source = AddSet("ksource.prop", base);
    Handle<PropertySet> other = AddSet("kother.prop", Handle<PropertySet>());
    base.Get()->SetKeyValue(Symbol("Size"), 2.0f);
    source.Get()->SetKeyValue(Symbol("Colour"), String("red"));
    other.Get()->SetKeyValue(Symbol("Size"), 5.0f);
    struct Case {
        const char* mpCode;
        const char* mpResult;
        int32_t mScriptErrors;
    };
    const Case cases[] = {
        // K above S: its keys, with S's values (from S's parent).
        {"AgentImportPropertyKeyValues('Box', 'ksource', 'kbase') "
         "return AgentGetProperty('Box', 'Size', false), AgentGetProperty('Box', 'Colour', false)",
         "2", 0},
        {"AgentRemovePropertyKeyValues('Box', 'ksource', 'kbase') return AgentHasProperty('Box', 'Size')", "false", 0},
        // K = S: every key of S and its parents.
        {"AgentImportPropertyKeyValues('Box', 'ksource') return AgentGetProperty('Box', 'Colour', false)", "red", 0},
        // K neither S nor above it: reported, and the keys S holds still go.
        {"AgentRemovePropertyKeyValues('Box', 'ksource', 'kother') return AgentHasProperty('Box', 'Size')", "false", 1},
        {"AgentImportPropertyKeyValues('Box', 'ksource', 'kother') return AgentGetProperty('Box', 'Size', false)", "2",
         1},
        // From another agent's set, K defaulting to that set.
        {"AgentImportAgentPropertyKeyValues('Shelf', 'Box') return AgentGetProperty('Shelf', 'Size', false)", "2", 0},
        {"AgentImportAgentPropertyKeyValues('Shelf', 'Box', 'kother') return AgentGetProperty('Shelf', 'Size', false)",
         "2", 0},
        {"AgentImportAgentPropertyKeyValues('Shelf', 'Nobody') return AgentGetProperty('Shelf', 'Size', false)", "2",
         0},
        // A two-argument call reads no K: S's own keys.
        {"AgentRemovePropertyKeyValues('Box', 'ksource') return AgentHasProperty('Box', 'Colour')", "false", 0},
    };
    for (const Case& c : cases) {
        ConsoleCapture capture;
        EXPECT_EQ(RunOne(c.mpCode), c.mpResult) << c.mpCode;
        EXPECT_EQ(ScriptErrors(capture), c.mScriptErrors) << c.mpCode;
    }
}

// A source below the agent's own set resolves some keys in that very set: they keep their values.
TEST_F(AgentSpaceFunctionsTest, ImportFromASetBelowTheAgentsOwnCopiesNothingOntoItself) {
    Agent* box = Find("Box");
    box->GetProps()->SetKeyValue(Symbol("Label"), String("crate"));
    AddSet("kchild.prop", box->GetProps()->GetHandle());
    ConsoleCapture capture;
    EXPECT_EQ(RunOne("AgentImportPropertyKeyValues('Box', 'kchild') return AgentGetProperty('Box', 'Label')"), "crate");
    EXPECT_EQ(ScriptErrors(capture), 0);
}

} // namespace agent_space_functions_test
