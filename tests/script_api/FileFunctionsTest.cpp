// The file rows where the case table cannot look: the process working directory, folders inside
// the user folder, and permission bits.
#include "engine/EngineTestFixture.h"

#include "../common/FileBytes.h"
#include "engine/ScriptChunkRun.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/FileSys_Directory.h"

#include <climits>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class FileFunctionsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        char path[PATH_MAX];
        ASSERT_NE(getcwd(path, sizeof(path)), nullptr);
        mWorkingDirectory = path;
        mTree.WriteFile("pack/default/chest.prop.txt", "unused\n");
        ASSERT_TRUE(Start());
        Frame();
    }
    void TearDown() override {
        EXPECT_EQ(chdir(mWorkingDirectory.c_str()), 0);
        EngineTest::TearDown();
    }

    static std::string WorkingDirectory() {
        char path[PATH_MAX];
        return getcwd(path, sizeof(path)) ? path : "";
    }
    int32_t Entries(const std::string& folder) {
        int32_t count = 0;
        if (DIR* listing = opendir(mTree.Path(folder).c_str())) {
            while (const dirent* entry = readdir(listing))
                count += entry->d_name[0] != '.';
            closedir(listing);
        }
        return count;
    }
    mode_t Mode(const std::string& file) {
        struct stat info {};
        EXPECT_EQ(stat(mTree.Path(file).c_str(), &info), 0) << file;
        return info.st_mode & 0777;
    }

    std::string mWorkingDirectory;
};

TEST_F(FileFunctionsTest, AnotherWorkingDirectoryMovesNoEngineReadOrWrite) {
    mTree.MakeFolder("elsewhere/inner");
    const std::string before = RunScriptChunkOne("return FileGetWorkingDirectory()");
    // Each backslash is doubled, then every backslash is a '/': "elsewhere\inner" is elsewhere//inner.
    RunScriptChunk("FileSetCWD('" + mTree.Path("elsewhere") + "\\\\inner')");
    EXPECT_EQ(WorkingDirectory(), mTree.Path("elsewhere/inner"));
    EXPECT_EQ(RunScriptChunkOne("return FileGetWorkingDirectory()"), before) << "the file system's stays";

    mTree.MakeFolder("user/sub");
    mTree.WriteFile("user/sub/old.save", "x");
    EXPECT_EQ(RunScriptChunkOne("return SaveGame('moved')"), "moved.save");
    EXPECT_EQ(RunScriptChunkOne("return tostring(FileExists('chest.prop.txt'))"), "true");
    RunScriptChunk("FileCopy('moved.save', 'moved2.save')");
    FileSys_Directory* user = FileSysBase::Get()->GetLocationDirectory(FileSysBase::kLocationUser);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->FindFirstFile(String("sub/*.save")), "old.save") << "a folder part lists under the folder";
    EXPECT_EQ(user->FindFirstFile(String((mTree.Path("user/sub") + "/*").c_str())), "") << "a root is refused";
    EXPECT_EQ(user->FindFirstFile(String("sub/../sub/*")), "") << "so is a step up";
    EXPECT_EQ(Entries("elsewhere/inner"), 0);
    EXPECT_EQ(Entries("elsewhere"), 1);
    EXPECT_FALSE(ReadFileBytes(mTree.Path("user/moved2.save")).empty());
}

TEST_F(FileFunctionsTest, ListingsGiveRegularFilesOnly) {
    RunScriptChunk("SaveGame('one')");
    mTree.MakeFolder("user/folder.save");
    const std::string listed = RunScriptChunkOne(
        "local t = {} local n = FileFindFirst('*.save', FileGetUserDirectory()) "
        "while n do t[#t + 1] = n n = FileFindNext('*.save') end table.sort(t) return table.concat(t, ' ')");
    EXPECT_EQ(listed, "one.save");
}

TEST_F(FileFunctionsTest, AccessRowsSetOwnerBitsButNeverThePreferences) {
    RunScriptChunk("SaveGame('slot')");
    const mode_t prefs = Mode("user/prefs.prop");
    RunScriptChunk("FileMakeReadOnly('slot.save')");
    EXPECT_EQ(Mode("user/slot.save"), mode_t(0400));
    RunScriptChunk("FileMakeWriteable('slot.save')");
    EXPECT_EQ(Mode("user/slot.save"), mode_t(0200));
    RunScriptChunk("FileMakeReadOnly('prefs.prop') FileMakeWriteable('prefs.prop')");
    EXPECT_EQ(Mode("user/prefs.prop"), prefs);
    EXPECT_EQ(GameEngine::GetBusyCount(), 0);
}

} // namespace
