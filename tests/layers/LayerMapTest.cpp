// The tree against its layer map (cmake/LibraryOrder.txt), and the checks against small trees that
// break it, so a check that stopped finding faults shows.
#include "LayerMap.h"
#include "resource/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The checks read the sources at run time, so the tree must still be at this path when the test
// program runs, not just when it is built.
const std::filesystem::path kRoot = QV_SOURCE_DIR;

// Reads and parses the list again on each call, so every test works on its own copy and none
// depends on another having run.
LibraryOrder TreeOrder() { return ParseLibraryOrder(ReadTextFile(kRoot / "cmake/LibraryOrder.txt")); }

std::string Joined(const std::vector<std::string>& faults) {
    std::string text;
    for (const std::string& fault : faults)
        text += fault + "\n";
    return text;
}

// The text after << is built only when the expectation fails. A failure is recorded and the test
// goes on, so one run shows every fault of the list it was given.
void ExpectNoFaults(const std::vector<std::string>& faults) { EXPECT_TRUE(faults.empty()) << Joined(faults); }

// True when one fault holds every piece.
bool HasFault(const std::vector<std::string>& faults, std::initializer_list<const char*> pieces) {
    // The pieces may stand in any order, but all of them must be in the same fault; pieces spread
    // over two faults do not count. With no faults at all the answer is false.
    for (const std::string& fault : faults) {
        bool all = true;
        for (const char* piece : pieces)
            all = all && fault.find(piece) != std::string::npos;
        if (all)
            return true;
    }
    return false;
}

} // namespace

// ---- The tree -------------------------------------------------------------------------------------

TEST(LayerMapTest, ListNamesEveryFolderOnce) {
    const LibraryOrder order = TreeOrder();
    // Stops the test on an empty list, since front() and back() below are undefined on an empty
    // vector.
    ASSERT_FALSE(order.mLibraries.empty());
    EXPECT_EQ(order.mLibraries.front(), "core");
    EXPECT_EQ(order.mLibraries.back(), "script_api");
    // The set drops repeats, so the sizes agree only when no library name occurs twice.
    EXPECT_EQ(std::set<std::string>(order.mLibraries.begin(), order.mLibraries.end()).size(), order.mLibraries.size());
    // Library folders and the folders of the other rows go into one vector, so a folder named both
    // under a library and in a "folders" line also counts as a repeat.
    std::vector<std::string> folders = order.mFolders;
    for (const std::vector<std::string>& row : order.mOtherRows)
        folders.insert(folders.end(), row.begin(), row.end());
    EXPECT_EQ(std::set<std::string>(folders.begin(), folders.end()).size(), folders.size())
        << "a folder is listed twice";
    // Here every listed folder must exist in the tree; FindUnlistedFolders then asks the reverse,
    // that every top folder is listed. Together they keep list and tree equal.
    for (const std::string& folder : folders)
        EXPECT_TRUE(std::filesystem::is_directory(kRoot / folder)) << folder;
    ExpectNoFaults(FindUnlistedFolders(kRoot, order));
}

TEST(LayerMapTest, IncludesFollowTheFolderOrder) { ExpectNoFaults(FindWrongIncludes(kRoot, TreeOrder())); }

TEST(LayerMapTest, LinksAreListedBeforeAndUsed) {
    const std::string links = ReadTextFile(QV_LIBRARY_LINKS_FILE);
    // script_api is the last library, so its line shows that the build wrote the file to the end.
    // The macro must be a string literal, as it is joined to the message by placing the two side
    // by side.
    ASSERT_NE(links.find("script_api:"), std::string::npos) << "the build wrote no links to " QV_LIBRARY_LINKS_FILE;
    ExpectNoFaults(CheckLinks(kRoot, TreeOrder(), links));
}

TEST(LayerMapTest, ReadmeTableFollowsTheList) {
    ExpectNoFaults(CheckLayoutTable(TreeOrder(), ReadTextFile(kRoot / "README.md")));
}

TEST(LayerMapTest, WiringListFollowsTheList) {
    const std::string source = ReadTextFile(kRoot / "script_api/EngineFolders.cpp");
    // Proves that the text read still holds install calls before their order is judged, so a list
    // moved to another source shows as that and not as a pass or a puzzling fault.
    ASSERT_NE(source.find("InstallMetaFolder();"), std::string::npos) << "the wiring list moved";
    ExpectNoFaults(CheckWiringList(TreeOrder(), source));
}

TEST(LayerMapTest, ServiceGroupsFollowTheHouseRules) { ExpectNoFaults(CheckServiceGroups(kRoot, TreeOrder())); }

// ---- The checks on trees that break the map --------------------------------------------------------

namespace {

// The first word of a library line is the library and the rest are its folders, so low owns low
// and base. Rows are low 0, high 1, tools 2, tests 3, and fuzz with bench 4. The tests below rely
// on these numbers and on the closing line break.
constexpr const char* kSmallOrder = "# two libraries, three rows of other folders\n"
                                    "low   low base\n"
                                    "high  high\n"
                                    "\n"
                                    "folders tools\n"
                                    "folders tests\n"
                                    "folders fuzz bench\n";

} // namespace

TEST(LayerMapCheckTest, ReadsTheList) {
    const LibraryOrder order = ParseLibraryOrder(kSmallOrder);
    EXPECT_EQ(order.mLibraries, (std::vector<std::string>{"low", "high"}));
    EXPECT_EQ(order.mFolders, (std::vector<std::string>{"low", "base", "high"}));
    EXPECT_EQ(order.mOtherRows, (std::vector<std::vector<std::string>>{{"tools"}, {"tests"}, {"fuzz", "bench"}}));
    EXPECT_EQ(order.RankOfFolder("base"), 0);
    EXPECT_EQ(order.RankOfFolder("high"), 1);
    // tests is listed but belongs to no library, so it has no rank, though it does have a row.
    EXPECT_EQ(order.RankOfFolder("tests"), -1);
    EXPECT_EQ(order.RowOfFolder("base"), 0);
    // Rows of other folders count on from the libraries: two libraries plus index 1 in mOtherRows
    // gives 3.
    EXPECT_EQ(order.RowOfFolder("tests"), 3);
    EXPECT_EQ(order.RowOfFolder("bench"), 4);
    EXPECT_EQ(order.RowOfFolder("extra"), -1);
    EXPECT_EQ(order.RowName(4), "folders fuzz/, bench/");
}

TEST(LayerMapCheckTest, NamesFileAndLineOfEveryWrongInclude) {
    TempTree tree;
    tree.WriteFile("low/A.h", "#pragma once\n#include \"base/B.h\"\n#include \"high/C.h\"\n");
    // A bracketed include is the system's even when its folder is named like a library.
    tree.WriteFile("low/detail/D.cpp", "#include <vector>\n  #  include \"tests/Helper.h\"\n#include <high/if.h>\n");
    // Both includes must pass: low and base share row 0, and vm is a folder of neither the list
    // nor this tree.
    tree.WriteFile("base/B.h", "#include \"low/A.h\"\n#include \"vm/Local.h\"\n");
    tree.WriteFile("high/C.h", "#include \"low/A.h\"\n#include \"base/B.h\"\n");
    // tools is row 2, so high in row 1 is allowed and tests in row 3 is a fault.
    tree.WriteFile("tools/T.h", "#include \"high/C.h\"\n#include \"tests/Helper.h\"\n");
    tree.WriteFile("tests/Helper.h", "#include \"tools/T.h\"\n#include \"Local.h\"\n");
    tree.WriteFile("tests/Local.h", "#pragma once\n");
    // Found beside the file, through "..", and through a folder a CMakeLists.txt adds to the path.
    tree.WriteFile("tests/x/XTest.cpp", "#include \"../Local.h\"\n#include \"../../fuzz/Share.h\"\n"
                                        "#include \"Share.h\"\n#include \"extra/E.h\"\n");
    // tests comes earlier and bench shares the row, so neither include is a fault.
    tree.WriteFile("fuzz/Share.h", "#include \"tests/Helper.h\"\n#include \"bench/Timing.h\"\n");
    // Puts fuzz/ on the include path, which is how the bare "Share.h" in tests/x/XTest.cpp comes
    // to mean fuzz/Share.h.
    tree.WriteFile("fuzz/CMakeLists.txt", "target_include_directories(f PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})\n");
    tree.WriteFile("bench/Timing.h", "#include \"fuzz/Share.h\"\n#include \"tools/T.h\"\n");
    // extra exists in the tree but not in the list, which gives two faults: one for the include in
    // XTest.cpp and one from FindUnlistedFolders.
    tree.WriteFile("extra/E.h", "#pragma once\n");
    const std::vector<std::string> faults = FindWrongIncludes(tree.Root(), ParseLibraryOrder(kSmallOrder));
    struct Case {
        std::initializer_list<const char*> mPieces;
    } const cases[] = {
        {{"low/A.h:3:", "\"high/C.h\"", "of library high, listed after library low"}},
        {{"low/detail/D.cpp:2:", "\"tests/Helper.h\"", "of folders tests/, listed after library low"}},
        {{"tools/T.h:2:", "\"tests/Helper.h\"", "of folders tests/, listed after folders tools/"}},
        {{"tests/x/XTest.cpp:2:", "(fuzz/Share.h)", "of folders fuzz/, bench/, listed after folders tests/"}},
        {{"tests/x/XTest.cpp:3:", "\"Share.h\" (fuzz/Share.h)", "listed after folders tests/"}},
        {{"tests/x/XTest.cpp:4:", "extra/, which cmake/LibraryOrder.txt does not list"}},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(HasFault(faults, c.mPieces)) << *c.mPieces.begin() << "\n" << Joined(faults);
    // Each case names a different file and line, so an equal count means that none of the allowed
    // includes was reported.
    EXPECT_EQ(faults.size(), std::size(cases)) << Joined(faults);
    EXPECT_EQ(FindUnlistedFolders(tree.Root(), ParseLibraryOrder(kSmallOrder)),
              std::vector<std::string>{"extra/: a folder that cmake/LibraryOrder.txt does not list"});
}

TEST(LayerMapCheckTest, RefusesLinksListedLaterUnusedOrMissing) {
    TempTree tree;
    tree.WriteFile("low/A.h", "#pragma once\n");
    // base/B.h is never written to this tree; the folder name alone makes this a use of low, the
    // library that owns base.
    tree.WriteFile("high/C.cpp", "#include \"base/B.h\"\n");
    tree.WriteFile("top/D.cpp", "#include \"low/A.h\"\n");
    // A third library is needed for a link that is listed earlier yet unused. With "top:high" and
    // "high:low", top reaches low through high, so the fault is the unused link to high and not a
    // missing one to low.
    const LibraryOrder order = ParseLibraryOrder(std::string(kSmallOrder) + "top top\n");
    struct Case {
        const char* mLinks;
        const char* mFault; // null: none
    } const cases[] = {
        {"low:\nhigh:low\ntop:low\n", nullptr},
        {"low:high\n", "library low links high, listed after it"},
        {"low:\nhigh:low\ntop:high\n", "library top links high, and no file of it includes any of high"},
        {"low:\nhigh:\ntop:low\n", "library high includes low but does not link it"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> faults = CheckLinks(tree.Root(), order, c.mLinks);
        // A null fault demands an empty answer. Otherwise one matching fault is enough and further
        // ones are let pass, which is why a case may give links for low alone.
        if (!c.mFault)
            EXPECT_TRUE(faults.empty()) << c.mLinks << Joined(faults);
        else
            EXPECT_TRUE(HasFault(faults, {c.mFault})) << c.mLinks << Joined(faults);
    }
}

TEST(LayerMapCheckTest, RefusesTablesAndWiringListsOutOfOrder) {
    const LibraryOrder order = ParseLibraryOrder(kSmallOrder);
    struct Case {
        const char* mText;
        bool mbTable; // else a wiring list
        const char* mFault;
    } const cases[] = {
        {"## Layout\n| `low/`, `base/` | `low` | x |\n| `high/` | `high` | y |\n| `tools/` | | t |\n"
         "| `tests/` | | z |\n| `fuzz/`, `bench/` | | f |\n",
         true, nullptr},
        {"## Layout\n| `high/` | `high` | y |\n| `low/`, `base/` | `low` | x |\n", true,
         "README.md:2: the row of library high comes where cmake/LibraryOrder.txt has library low"},
        {"## Layout\n| `low/` | `low` | x |\n| `high/` | `high` | y |\n", true,
         "README.md:2: the row of library low names other folders"},
        {"## Layout\n| `low/`, `base/` | `low` | x |\n## Other\n| `high/` | `high` | y |\n", true,
         "lacks rows for the list's lines from library high"},
        {"## Layout\n| `low/`, `base/` | `low` | x |\n| `high/` | `high` | y |\n| `tests/` | | z |\n", true,
         "README.md:4: the row of folders tests/ comes where cmake/LibraryOrder.txt has folders tools/"},
        {"## Layout\n| `low/`, `base/` | `low` | x |\n| `high/` | `high` | y |\n| `tools/` | | t |\n"
         "| `tests/` | | z |\n| `fuzz/` | | f |\n",
         true, "README.md:6: the row of folders fuzz/, bench/ names other folders"},
        {"## Layout\n| `low/`, `base/` | `low` | x |\n| `high/` | `high` | y |\n| `tools/` | `tools` | t |\n", true,
         "README.md:4: the row of folders tools/ names another library"},
        {"## Layout\n| `low/`, `base/` | `low` | x |\n| `extra/` | | e |\n", true,
         "README.md:3: the row of extra/, which cmake/LibraryOrder.txt does not list"},
        {"void f() {\n    InstallLowFolder();\n    InstallBaseFolder();\n    InstallHighFolder();\n}\n", false,
         nullptr},
        {"void f() {\n    InstallLowFolder();\n    InstallHighFolder();\n    InstallBaseFolder();\n}\n", false,
         "EngineFolders.cpp:4: installs base/ after high/"},
        {"void f() {\n    InstallOtherFolder();\n}\n", false, "EngineFolders.cpp:2: installs other/, which the list"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> faults =
            c.mbTable ? CheckLayoutTable(order, c.mText) : CheckWiringList(order, c.mText);
        if (!c.mFault)
            EXPECT_TRUE(faults.empty()) << c.mText << Joined(faults);
        else
            EXPECT_TRUE(HasFault(faults, {c.mFault})) << c.mText << Joined(faults);
    }
}

TEST(LayerMapCheckTest, RefusesServiceGroupsOutsideTheHouseStyle) {
    TempTree tree;
    const auto group = [](const char* name, const char* provider) {
        return std::string("class ") + name + " : public ServiceGroup<" + name + "> {\npublic:\n" +
               "    static constexpr const char* kProvider = \"" + provider + "\";\n};\n";
    };
    // The one group declared by the rules: header and group share a name, it begins with High for
    // its provider high, and high is listed after low. Each group below breaks a rule.
    tree.WriteFile("low/HighStoreServices.h", group("HighStoreServices", "high"));
    tree.WriteFile("low/Seams.h", group("HighOneServices", "high") + group("HighTwoServices", "high"));
    tree.WriteFile("low/LowSelfServices.h", group("LowSelfServices", "low"));
    tree.WriteFile("low/StoreServices.h", group("StoreServices", "high"));
    // Named and placed correctly, but Calls.cpp leaves it out, so its only flaw is that low never
    // calls it.
    tree.WriteFile("low/HighIdleServices.h", group("HighIdleServices", "high"));
    // These calls stand in base, not in low where the groups are declared; they count because both
    // folders belong to library low.
    tree.WriteFile("base/Calls.cpp", "void f() {\n    HighStoreServices::Get().Save();\n    HighOneServices::Get();\n"
                                     "    HighTwoServices::Get();\n    LowSelfServices::Get();\n"
                                     "    StoreServices::Get();\n}\n");
    // The provider's own library calls the group here, which is a fault even though the group is
    // declared correctly.
    tree.WriteFile("high/Store.cpp", "void Save() {\n    HighStoreServices::Get().Save();\n}\n");
    const std::vector<std::string> faults = CheckServiceGroups(tree.Root(), ParseLibraryOrder(kSmallOrder));
    EXPECT_TRUE(HasFault(faults, {"low/Seams.h: declares 2 service groups"})) << Joined(faults);
    EXPECT_TRUE(HasFault(faults, {"low/Seams.h:1:", "HighOneServices", "not named after the group"})) << Joined(faults);
    EXPECT_TRUE(HasFault(faults, {"low/LowSelfServices.h:1:", "no later library"})) << Joined(faults);
    EXPECT_TRUE(HasFault(faults, {"low/StoreServices.h:1:", "not named after its provider high/"})) << Joined(faults);
    EXPECT_TRUE(HasFault(faults, {"low/HighIdleServices.h:1:", "never calls it"})) << Joined(faults);
    EXPECT_TRUE(HasFault(faults, {"high/Store.cpp:2:", "HighStoreServices::Get() in its provider's library high"}))
        << Joined(faults);
    // Exactly one fault may name HighStoreServices, the call in high/Store.cpp. A second would
    // mean that its correct declaration or its call from base was refused. Faults on StoreServices
    // do not add to the count, as they lack the High.
    EXPECT_EQ(
        std::count_if(faults.begin(), faults.end(),
                      [](const std::string& fault) { return fault.find("HighStoreServices") != std::string::npos; }),
        1)
        << Joined(faults);
}
