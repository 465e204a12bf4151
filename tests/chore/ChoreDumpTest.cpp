// qvtool chore-dump's lines for a chore read back from the writer's bytes.
#include "ChoreFixtures.h"

#include "tools/qvtool/QvToolCommands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Prints a chore through the dump command's print function into a temporary file and returns the
// text, so the output can be checked without running the tool. The test sends the sample chore
// through the writer and reader first, which means the dump shows what was loaded and not what was
// built. Expected fragments are then searched for one by one.
std::string DumpText(const Chore& chore) {
    FILE* out = std::tmpfile();
    QvToolChoreDumpPrint(out, "sample.chore", chore);
    std::string text;
    std::rewind(out);
    // Kept as an int so that EOF stays distinct from a byte of value 0xFF.
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out))
        text.push_back(char(c));
    std::fclose(out);
    return text;
}

TEST(ChoreDumpTest, NamesMembersResourcesKeysAndAgents) {
    RegisterTypesForTests();
    Chore written;
    FillSampleChore(written);
    DCArray<String> dependencies;
    dependencies.Add(String("props.prop"));
    written.mDependencies.SetNames(dependencies);
    const std::vector<uint8_t> bytes = written.WriteFileBytes();
    Chore chore;
    ASSERT_TRUE(chore.ReadFileBytes(bytes.data(), bytes.size(), "sample.chore"));
    const std::string text = DumpText(chore);
    const char* const expected[] = {
        "chore \"sample.chore\"",
        "  mLength         3.500",
        "  mRenderDelay    2",
        "dependencies (1):\n  \"props.prop\"",
        "resources (3):",
        "  0: \"wave.anm\"",
        "    version 1, length 2.000, priority 100, flags 0x0, group \"arms\"",
        "      2.500 to 3.500, scale 0.500, looping",
        "    group include \"arms\" 0.750",
        "      \"contribution\": KeyframedValue<float>, kind 2",
        "        key 1: time 0.500, value 1.000",
        "      \"time\": KeyframedValue<float>, kind 1",
        "  2: \"Hero blocking\"",
        "agents (2):",
        "  0: \"Hero\", flags 0x1, resources 0 2",
        "    attachment: attach 1, to \"Table\", node \"top\", pos (1.000, 2.000, 3.000)",
        "  1: \"Friend\", flags 0x0, resources 1",
    };
    // Each fragment may appear anywhere in the text, so their relative order is not checked; a
    // miss prints the whole dump.
    for (const char* line : expected)
        EXPECT_NE(text.find(line), std::string::npos) << "missing: " << line << "\n" << text;
}

} // namespace
