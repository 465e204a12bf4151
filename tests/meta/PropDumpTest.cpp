// qvtool prop-dump over files the engine writes into a temporary home folder, with the tool's own
// console writing to a captured error output.
#include "PropertySetTestUtil.h"
#include "QvToolTestSupport.h"

#include "core/Vector3.h"
#include "meta/IntrinsicTypes.h"
#include "meta/TypeDescription.h"
#include "meta/ValueTypeReflection.h"

#include <cinttypes>
#include <cstdio>
#include <unistd.h>

namespace {

using prop_test::PropertySetFileTest;

std::string Hex(const char* name) {
    char text[32];
    std::snprintf(text, sizeof(text), "%016" PRIx64, Symbol(name).mCrc64);
    return text;
}

class PropDumpTest : public PropertySetFileTest {
protected:
    // The tool makes its own file system, cache and console: the test's go first (the console
    // for the length of the call). The tool's console lines land in mErrors.
    std::string Dump(const char* name, int& result, const std::string& home = std::string()) {
        mpCache.reset();
        HandleObjectInfo::DeleteUnreferenced();
        mpFileSystem->SetLocationDirectory(FileSysBase::kLocationHome, nullptr);
        mpFileSystem->RemoveDirectory(&mHome);
        mpFileSystem.reset();
        const QvToolRunResult run = RunQvToolCaptured([&](FILE* out) {
            return QvToolPropDumpTo(out, home.empty() ? mTree.Path("home").c_str() : home.c_str(), name);
        });
        result = run.mResult;
        mErrors = run.mErrors;
        mpFileSystem = std::make_unique<FileSysBase>();
        mpFileSystem->SetLocationDirectory(FileSysBase::kLocationHome, &mHome);
        mpFileSystem->AddDirectory(&mHome, true);
        mpCache = std::make_unique<ObjectCache>();
        return run.mOutput;
    }

    // Changes the last occurrence of the Symbol's 8 bytes in the file (past the header's version
    // table, which names the value types too); false when absent.
    bool DamageSymbol(const std::string& name, const Symbol& symbol) {
        std::string bytes = Bytes(name);
        char pattern[8];
        for (int i = 0; i < 8; ++i)
            pattern[i] = char(symbol.mCrc64 >> (8 * i)); // little-endian on disk
        const size_t at = bytes.rfind(std::string(pattern, 8));
        if (at == std::string::npos)
            return false;
        bytes[at] = char(bytes[at] ^ 0x5A);
        mTree.WriteFile("home/" + name, bytes);
        return true;
    }

    std::string mErrors;
};

TEST_F(PropDumpTest, ShowsOwnKeysInheritedKeysWithTheirSetAndTheParentChain) {
    MakeFile("root.prop", {}, [](PropertySet& set) { set.SetKeyValue(Symbol("Depth"), 2); });
    MakeFile("base.prop", {"root.prop"}, [](PropertySet& set) {
        set.SetKeyValue(Symbol("Speed"), 5);
        set.SetKeyValue(Symbol("Name"), String("base"));
    });
    MakeFile("child.prop", {"base.prop", "gone.prop"}, [](PropertySet& set) {
        set.SetKeyValue(Symbol("Speed"), 9);
        set.SetKeyValue(Symbol("Where"), Vector3{1, 2, 3});
    });
    ASSERT_TRUE(mpFileSystem->DeleteFile(String("gone.prop")));
    int result = -1;
    const std::string text = Dump("CHILD.PROP", result);
    EXPECT_EQ(result, 0);
    const size_t own = text.find("own keys:"), inherited = text.find("inherited keys:"),
                 parents = text.find("parents:");
    ASSERT_NE(own, std::string::npos) << text;
    ASSERT_NE(inherited, std::string::npos) << text;
    ASSERT_NE(parents, std::string::npos) << text;
    EXPECT_EQ(text.find("child.prop: version 1"), 0u) << text;
    const std::string ownPart = text.substr(own, inherited - own);
    const std::string inheritedPart = text.substr(inherited, parents - inherited);
    const std::string parentPart = text.substr(parents);
    EXPECT_NE(ownPart.find(Hex("Speed") + "  int"), std::string::npos) << text;
    EXPECT_NE(ownPart.find("Vector3"), std::string::npos) << text;
    EXPECT_NE(inheritedPart.find(Hex("Name") + "  String"), std::string::npos) << text;
    EXPECT_NE(inheritedPart.find("base   [base.prop]"), std::string::npos) << text;
    EXPECT_NE(inheritedPart.find("2   [root.prop]"), std::string::npos) << text;
    EXPECT_EQ(inheritedPart.find(Hex("Speed")), std::string::npos) << text; // the own key hides it
    EXPECT_NE(parentPart.find("\n  base.prop\n    root.prop\n  gone.prop  (missing or broken)\n"), std::string::npos)
        << text;

    EXPECT_EQ(Dump("nothing.prop", result), "");
    EXPECT_EQ(result, 1);
}

// The first group's value type name damaged: the reader skips that group and every one after it
// with a warning; the dump says how many groups it left out and the warning reaches stderr.
TEST_F(PropDumpTest, CountsKeyGroupsSkippedForADamagedTypeNameAndShowsTheWarning) {
    MakeFile("base.prop", {}, [](PropertySet& set) { set.SetKeyValue(Symbol("Depth"), 2); });
    MakeFile("child.prop", {"base.prop"}, [](PropertySet& set) {
        set.SetKeyValue(Symbol("Speed"), 9);
        set.SetKeyValue(Symbol("Name"), String("child"));
    });
    const Symbol intType = GetTypeDescription<int>()->mNameSymbol;
    const Symbol stringType = GetTypeDescription<String>()->mNameSymbol;
    ASSERT_TRUE(DamageSymbol("child.prop", intType < stringType ? intType : stringType)); // groups go in type order
    ASSERT_TRUE(DamageSymbol("base.prop", intType));

    int result = -1;
    const std::string text = Dump("child.prop", result);
    EXPECT_EQ(result, 0) << mErrors; // what was read is usable, as in the engine
    EXPECT_EQ(text.find("child.prop: version 1, flags 0x00000000, 0 own keys, 0 with parents\n"
                        "skipped: 2 key groups"),
              0u)
        << text;
    EXPECT_NE(text.find("\n  base.prop  (1 key groups skipped)\n"), std::string::npos) << text;
    // One warning per file, each naming it.
    const size_t first = mErrors.find("warning: \"child.prop\": property set value type ");
    ASSERT_NE(first, std::string::npos) << mErrors;
    EXPECT_NE(mErrors.find("not registered", first), std::string::npos) << mErrors;
    EXPECT_NE(mErrors.find("warning: \"base.prop\": property set value type "), std::string::npos) << mErrors;
}

// A version word the reader does not know: the set is refused with a console line and the tool
// fails, rather than printing the word as a version.
TEST_F(PropDumpTest, RefusesASetOfAnUnknownVersion) {
    MakeFile("future.prop", {}, [](PropertySet& set) {
        set.SetKeyValue(Symbol("Speed"), 9);
        set.mPropVersion = 385570305; // the writer keeps a non-zero version as it is
    });
    int result = -1;
    EXPECT_EQ(Dump("future.prop", result), "");
    EXPECT_EQ(result, 1);
    EXPECT_NE(mErrors.find("\"future.prop\": property set version 385570305 is not known"), std::string::npos)
        << mErrors;
    EXPECT_EQ(mErrors.find("warning: \"future.prop\": property set version"), std::string::npos) << mErrors;
}

// A relative --home is taken from the working folder at the start, though mounting changes it.
TEST_F(PropDumpTest, RelativeHomeFindsParentFiles) {
    MakeFile("base.prop", {}, [](PropertySet& set) { set.SetKeyValue(Symbol("Depth"), 2); });
    MakeFile("child.prop", {"base.prop"}, [](PropertySet& set) { set.SetKeyValue(Symbol("Speed"), 9); });
    std::string root = mTree.Root();
    root.pop_back();
    const std::string up = "../" + root.substr(root.find_last_of('/') + 1) + "/home"; // out and back in
    for (const std::string& relative : {std::string("home"), std::string("./home/"), up}) {
        ASSERT_EQ(chdir(mTree.Root().c_str()), 0); // the tree puts the working folder back at the end
        int result = -1;
        const std::string text = Dump("child.prop", result, relative);
        EXPECT_EQ(result, 0) << relative << "\n" << mErrors;
        EXPECT_NE(text.find("2   [base.prop]"), std::string::npos) << relative << "\n" << text;
        EXPECT_NE(text.find("parents:\n  base.prop\n"), std::string::npos) << relative << "\n" << text;
        EXPECT_EQ(mErrors, "") << relative; // the tool's own mounting is not reported
    }
}

} // namespace
