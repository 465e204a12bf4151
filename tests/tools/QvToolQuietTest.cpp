// The tools print what they were asked for and nothing of the engine's start-up: no heap figures,
// no launch timings. Run as child processes, as a user runs them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct ChildRun {
    int mStatus = -1;
    std::string mOut;
    std::string mErr;
};

// The command through the shell, its standard error into a file of its own.
ChildRun RunChild(const std::string& command) {
    ChildRun run;
    char errPath[] = "/tmp/qvquiet-XXXXXX";
    const int errFile = mkstemp(errPath);
    if (errFile < 0)
        return run;
    close(errFile);
    FILE* pipe = popen((command + " 2>" + errPath).c_str(), "r");
    if (pipe) {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            run.mOut.append(buffer, got);
        run.mStatus = pclose(pipe);
    }
    if (FILE* err = std::fopen(errPath, "rb")) {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof(buffer), err)) > 0)
            run.mErr.append(buffer, got);
        std::fclose(err);
    }
    std::remove(errPath);
    return run;
}

TEST(QvToolQuietTest, ToolsPrintOnlyTheirOwnOutput) {
    const struct {
        const char* mCase;
        std::string mCommand;
        const char* mOut; // the whole standard output, or null when only its start is known
    } kCases[] = {
        {"vmrun", std::string(VMRUN_PATH) + " -e 'print(1 + 1) io.write(\"x\\n\")'", "2\nx\n"},
        {"vmdis", std::string(VMDIS_PATH) + " -e 'return 1'", nullptr},
        {"qvtool dump", std::string(QVTOOL_PATH) + " anim-dump --archive " + DEMO_ARCHIVE_PATH + " wave.anm", nullptr},
        {"qvtool list", std::string(QVTOOL_PATH), nullptr},
    };
    for (const auto& c : kCases) {
        const ChildRun run = RunChild(c.mCommand);
        EXPECT_EQ(run.mStatus, 0) << c.mCase << ": " << run.mErr;
        EXPECT_EQ(run.mErr, "") << c.mCase;
        if (c.mOut) {
            EXPECT_EQ(run.mOut, c.mOut) << c.mCase;
        }
        EXPECT_EQ(run.mOut.find("iPhoneHeap"), std::string::npos) << c.mCase;
        EXPECT_EQ(run.mOut.find("--- "), std::string::npos) << c.mCase;
    }
    // A script error is the script's only line, on standard error.
    const ChildRun failed = RunChild(std::string(VMRUN_PATH) + " -e 'error(\"boom\")'");
    EXPECT_NE(failed.mStatus, 0);
    EXPECT_EQ(failed.mOut, "");
    EXPECT_EQ(failed.mErr, "vmrun: (command line):1: boom\n");
}

} // namespace
