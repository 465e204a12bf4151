// qvtool prop-dump over files the engine writes into a temporary home folder.
#include "PropertySetTestUtil.h"

#include "core/Vector3.h"
#include "meta/IntrinsicTypes.h"
#include "meta/ValueTypeReflection.h"
#include "tools/qvtool/QvToolCommands.h"

#include <cinttypes>
#include <cstdio>

namespace {

using prop_test::PropertySetFileTest;

std::string Hex(const char* name) {
    char text[32];
    std::snprintf(text, sizeof(text), "%016" PRIx64, Symbol(name).mCrc64);
    return text;
}

class PropDumpTest : public PropertySetFileTest {
protected:
    // The tool makes its own file system and cache: the test's go first.
    std::string Dump(const char* name, int& result) {
        mpCache.reset();
        HandleObjectInfo::DeleteUnreferenced();
        mpFileSystem->SetLocationDirectory(FileSysBase::kLocationHome, nullptr);
        mpFileSystem->RemoveDirectory(&mHome);
        mpFileSystem.reset();
        FILE* out = std::tmpfile();
        result = QvToolPropDumpTo(out, mTree.Path("home").c_str(), name);
        std::string text;
        std::rewind(out);
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof(buffer), out)) > 0)
            text.append(buffer, got);
        std::fclose(out);
        mpFileSystem = std::make_unique<FileSysBase>();
        mpFileSystem->SetLocationDirectory(FileSysBase::kLocationHome, &mHome);
        mpFileSystem->AddDirectory(&mHome, true);
        mpCache = std::make_unique<ObjectCache>();
        return text;
    }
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
    const size_t own = text.find("own keys:"), inherited = text.find("inherited keys:"), parents = text.find("parents:");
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

} // namespace
