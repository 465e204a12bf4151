// The file rows where the case table cannot look: the process working directory, folders inside
// the user folder, and permission bits.
#include "engine/EngineTestFixture.h"

#include "../common/FileBytes.h"
#include "engine/ScriptChunkRun.h"
#include "common/ConsoleCapture.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/FileSys_Directory.h"

#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks script file calls against the real disk: a test runs a chunk, then looks at the temporary
// tree with plain POSIX calls or at the engine's directory objects. The working directory belongs
// to the whole process, so the fixture records it before anything can change it and returns to it
// before the base teardown. Home files sit under pack/default and saves under user, which is where
// the tests expect the engine's reads and writes to land wherever the process stands.
class FileFunctionsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        char path[PATH_MAX];
        ASSERT_NE(getcwd(path, sizeof(path)), nullptr);
        // Must be taken before the test body, since FileSetCWD really moves the process.
        mWorkingDirectory = path;
        mTree.WriteFile("pack/default/chest.prop.txt", "unused\n");
        ASSERT_TRUE(Start());
        Frame();
    }
    void TearDown() override {
        // The move back comes first, so the base teardown and later tests in the same process do
        // not run from a folder inside this test's tree.
        EXPECT_EQ(chdir(mWorkingDirectory.c_str()), 0);
        EngineTest::TearDown();
    }

    // Asks the operating system, not the engine, so it can differ from what
    // FileGetWorkingDirectory reports. A failed getcwd gives an empty string.
    static std::string WorkingDirectory() {
        char path[PATH_MAX];
        return getcwd(path, sizeof(path)) ? path : "";
    }
    // Counts names that do not start with a dot, which leaves out "." and ".." but also hidden
    // files. A folder that cannot be opened counts as 0, the same as an empty one.
    int32_t Entries(const std::string& folder) {
        int32_t count = 0;
        if (DIR* listing = opendir(mTree.Path(folder).c_str())) {
            while (const dirent* entry = readdir(listing))
                count += entry->d_name[0] != '.';
            closedir(listing);
        }
        return count;
    }
    // Keeps the nine permission bits and drops the file type. The struct starts zeroed, so a
    // failed stat reports the failure and returns 0 instead of garbage.
    mode_t Mode(const std::string& file) {
        struct stat info {};
        EXPECT_EQ(stat(mTree.Path(file).c_str(), &info), 0) << file;
        return info.st_mode & 0777;
    }

    std::string mWorkingDirectory;
};

// Text files are read whole only up to 64 MB: one byte more gives "" and one "ScriptError" line.
// The files are sparse (a few bytes, then ftruncate), so no test writes 64 MB.
TEST_F(FileFunctionsTest, TextFileContentsStopAtSixtyFourMegabytes) {
    const off_t kCap = off_t(64) * 1024 * 1024;
    const struct {
        const char* mpName;
        off_t mSize;
        const char* mpText;
        size_t mErrorLines;
    } rows[] = {{"at_cap.txt", kCap, "edge", 0}, {"over_cap.txt", kCap + 1, "", 1}};
    // Both files are made before the folder is opened again, so a single new listing covers them.
    for (const auto& row : rows) {
        const std::string path = mTree.Path(std::string("pack/default/") + row.mpName);
        const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        ASSERT_GE(fd, 0) << path;
        // "edge" then a zero byte: the text ends there, the rest is the sparse tail.
        EXPECT_EQ(write(fd, "edge\0", 5), 5);
        // Extends the five written bytes to the row's full size; the added part reads as zeros.
        EXPECT_EQ(ftruncate(fd, row.mSize), 0);
        close(fd);
    }
    // The home folder lists its files again, the new ones among them.
    FileSysBase::Get()
        ->GetLocationDirectory(FileSysBase::kLocationHome)
        ->Open(String(mTree.Path("pack/default/").c_str()), true, 2);
    for (const auto& row : rows) {
        // A fresh capture for each row keeps one row's error line out of the other's count.
        ConsoleCapture capture;
        EXPECT_EQ(RunScriptChunk(std::string("return GetTextFileContents('") + row.mpName + "')"),
                  std::vector<std::string>{row.mpText})
            << row.mpName;
        size_t errors = 0;
        for (const CapturedLine& line : capture.Lines()) {
            EXPECT_EQ(line.Category(), "ScriptError") << line.mText;
            // Adds 1 for an error-level line and 0 for another level. The category check above
            // covers every captured line, so unrelated output fails the test too.
            errors += line.mLevel == kConsoleLevelError;
        }
        EXPECT_EQ(errors, row.mErrorLines) << row.mpName;
    }
}

TEST_F(FileFunctionsTest, AnotherWorkingDirectoryMovesNoEngineReadOrWrite) {
    mTree.MakeFolder("elsewhere/inner");
    // Taken before the move, because the engine's own answer has to be the same afterwards.
    const std::string before = RunScriptChunkOne("return FileGetWorkingDirectory()");
    // Each backslash is doubled, then every backslash is a '/': "elsewhere\inner" is elsewhere//inner.
    RunScriptChunk("FileSetCWD('" + mTree.Path("elsewhere") + "\\\\inner')");
    EXPECT_EQ(WorkingDirectory(), mTree.Path("elsewhere/inner"));
    EXPECT_EQ(RunScriptChunkOne("return FileGetWorkingDirectory()"), before) << "the file system's stays";

    mTree.MakeFolder("user/sub");
    mTree.WriteFile("user/sub/old.save", "x");
    // From here on the process stands in elsewhere/inner, so a path wrongly resolved against the
    // working directory would miss the file or leave one there.
    EXPECT_EQ(RunScriptChunkOne("return SaveGame('moved')"), "moved.save");
    EXPECT_EQ(RunScriptChunkOne("return tostring(FileExists('chest.prop.txt'))"), "true");
    RunScriptChunk("FileCopy('moved.save', 'moved2.save')");
    FileSys_Directory* user = FileSysBase::Get()->GetLocationDirectory(FileSysBase::kLocationUser);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->FindFirstFile(String("sub/*.save")), "old.save") << "a folder part lists under the folder";
    EXPECT_EQ(user->FindFirstFile(String((mTree.Path("user/sub") + "/*").c_str())), "") << "a root is refused";
    EXPECT_EQ(user->FindFirstFile(String("sub/../sub/*")), "") << "so is a step up";
    EXPECT_EQ(Entries("elsewhere/inner"), 0);
    // The one entry is the inner folder itself; a stray save would make it two.
    EXPECT_EQ(Entries("elsewhere"), 1);
    EXPECT_FALSE(ReadFileBytes(mTree.Path("user/moved2.save")).empty());
}

TEST_F(FileFunctionsTest, ListingsGiveRegularFilesOnly) {
    RunScriptChunk("SaveGame('one')");
    // The folder's name matches *.save, so only the check for regular files can keep it out of the
    // listing.
    mTree.MakeFolder("user/folder.save");
    // The names are sorted in the script, so the result does not depend on the order the directory
    // gives them.
    const std::string listed = RunScriptChunkOne(
        "local t = {} local n = FileFindFirst('*.save', FileGetUserDirectory()) "
        "while n do t[#t + 1] = n n = FileFindNext('*.save') end table.sort(t) return table.concat(t, ' ')");
    EXPECT_EQ(listed, "one.save");
}

TEST_F(FileFunctionsTest, AccessRowsSetOwnerBitsButNeverThePreferences) {
    RunScriptChunk("SaveGame('slot')");
    // The starting mode is read from the file instead of assumed, and must be unchanged after both
    // calls below.
    const mode_t prefs = Mode("user/prefs.prop");
    RunScriptChunk("FileMakeReadOnly('slot.save')");
    EXPECT_EQ(Mode("user/slot.save"), mode_t(0400));
    RunScriptChunk("FileMakeWriteable('slot.save')");
    // The mode is replaced, not added to: after 0400 the write call leaves 0200, with the read bit
    // gone.
    EXPECT_EQ(Mode("user/slot.save"), mode_t(0200));
    RunScriptChunk("FileMakeReadOnly('prefs.prop') FileMakeWriteable('prefs.prop')");
    EXPECT_EQ(Mode("user/prefs.prop"), prefs);
    // The busy count must be back at 0 once the file calls have returned.
    EXPECT_EQ(GameEngine::GetBusyCount(), 0);
}

} // namespace
