// qvtool wbox-dump and wbox-path through their printing entries, on fixtures from the walk tools.
#include "WalkFixtures.h"

#include "tools/qvtool/QvToolCommands.h"
#include "walk/WalkPath.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Runs a printing callback on a temporary file and returns what it wrote, so that commands which
// print to a FILE* can be checked as strings.
template <class Print>
std::string Captured(Print print) {
    FILE* file = std::tmpfile();
    print(file);
    // The stream must be repositioned between writing and reading, and the text starts at its
    // beginning.
    std::rewind(file);
    std::string text;
    char buffer[4096];
    // A short read still appends its n bytes; the loop ends once nothing is read.
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0;)
        text.append(buffer, n);
    // Closing a tmpfile stream also removes the file.
    std::fclose(file);
    return text;
}

} // namespace

// The checks look for fragments, so other lines may be added to the dump without breaking them,
// but the wording and spacing inside each fragment are fixed.
TEST(WboxCommandsTest, DumpShowsTrianglesEdgesCornersAndFinds) {
    WalkBoxes boxes = LoadWalkBoxes(kStoredDisabled, "disabled.wbox");
    const std::string text = Captured([&](FILE* out) {
        // The first point lies over the disabled triangle and the second is outside both, which
        // separates "found but not valid" from "not found".
        QvToolWboxDumpPrint(out, boxes, {Vector3{0.9f, 0, 0.9f}, Vector3{5, 0, 5}});
    });
    EXPECT_NE(text.find("walk boxes \"disabled.wbox\": 2 triangles, 4 vertices"), std::string::npos) << text;
    EXPECT_NE(text.find("triangle 1: flags 0x20 (disabled) verts 3 2 1"), std::string::npos) << text;
    // Triangle 1 lists its vertices as 3 2 1, so its edge 1 runs 2 -> 1: the same edge as this
    // one, walked the other way. Edge 0 below has no partner and shows -1.
    EXPECT_NE(text.find("  edge 1: 1 -> 2 neighbour 1 its edge 1 connected"), std::string::npos) << text;
    EXPECT_NE(text.find("  edge 0: 0 -> 1 neighbour -1"), std::string::npos) << text;
    EXPECT_NE(text.find("  corner 0: inset"), std::string::npos) << text;
    EXPECT_NE(text.find("vertex 3: (1, 0, 1) flags 0x0"), std::string::npos) << text;
    EXPECT_NE(text.find("normal 0: "), std::string::npos) << text;
    EXPECT_NE(text.find("find (0.9, 0, 0.9): triangle 1, valid no, on walk boxes no"), std::string::npos) << text;
    EXPECT_NE(text.find("find (5, 0, 5): triangle -1, valid no, on walk boxes no"), std::string::npos) << text;
}

// The exit code follows the search: 0 when the destination is reached, 1 when there is no path.
TEST(WboxCommandsTest, PathPrintsSegmentsAndAnswersItsExitCode) {
    WalkBoxes corridor = LoadWalkBoxes(kCorridor, "corridor.wbox");
    // Starts at a value neither outcome gives, so a code that was never assigned cannot pass.
    int code = -1;
    std::string text = Captured([&](FILE* out) {
        code = QvToolWboxPathPrint(out, corridor, Vector3{0.5f, 0, 0.2f}, Vector3{1.8f, 0, 1.5f}, 0.0f, true);
    });
    EXPECT_EQ(code, 0);
    EXPECT_NE(text.find("from (0.5, 0, 0.2) triangle 0"), std::string::npos) << text;
    EXPECT_NE(text.find("segment 0: triangle 0 (0.5, 0, 0.2) -> "), std::string::npos) << text;
    EXPECT_NE(text.find("total "), std::string::npos) << text;
    EXPECT_NE(text.find("reaches destination: yes"), std::string::npos) << text;

    // Two triangles with no vertex in common, one spanning x from 0 to 1 and the other from 5 to
    // 6. Start and destination each lie inside one of them, so only the missing link can make the
    // search fail.
    WalkBoxes islands = BuildWalkBoxes("v 0 0 0\nv 1 0 0\nv 0 0 1\nv 5 0 0\nv 6 0 0\nv 5 0 1\nt 0 2 1\nt 3 5 4\n");
    text = Captured([&](FILE* out) {
        code = QvToolWboxPathPrint(out, islands, Vector3{0.2f, 0, 0.2f}, Vector3{5.2f, 0, 0.2f}, 0.0f, false);
    });
    EXPECT_EQ(code, 1);
    EXPECT_NE(text.find("no path"), std::string::npos) << text;
}

// Exit code 1 stands for a file that cannot be read and 2 for bad arguments. The test makes no
// x.wbox, so expecting 2 for it also requires the arguments to be checked before the file is
// opened.
TEST(WboxCommandsTest, UnreadableFilesAndBadArguments) {
    struct Case {
        std::vector<std::string> mArgs;
        int mCode;
    };
    const std::vector<Case> cases = {
        {{"wbox-path", "/nonexistent.wbox", "0,0,0", "1,0,1"}, 1},
        {{"wbox-path", "x.wbox", "0,0", "1,0,1"}, 2},
        {{"wbox-path", "x.wbox", "0,0,0"}, 2},
        {{"wbox-path", "x.wbox", "0,0,0", "1,0,1", "--radius", "nan"}, 2},
        {{"wbox-dump", "/nonexistent.wbox"}, 1},
        {{"wbox-dump"}, 2},
        {{"wbox-dump", "x.wbox", "--find", "1,2"}, 2},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv;
        // The commands take mutable char pointers, so they get a copy of the constant case; it has
        // to outlive the call because argv points into its strings.
        std::vector<std::string> args = c.mArgs;
        for (std::string& a : args)
            argv.push_back(a.data());
        const int code = args[0] == "wbox-path" ? QvToolWboxPath(int(argv.size()), argv.data())
                                                : QvToolWboxDump(int(argv.size()), argv.data());
        EXPECT_EQ(code, c.mCode) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    }
}
