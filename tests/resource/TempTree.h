/*
 * Gives a test a private folder and small helpers to fill and inspect it. The constructor notes
 * the working directory and makes the root; the helpers then take paths relative to that root and
 * turn them into full ones through Path. The destructor leaves the tree before deleting it.
 */
#pragma once
// A folder tree under mkdtemp for file-system tests, removed (with everything in it) at the end.
// The process working directory is restored too, since device folders chdir into their paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

class TempTree {
public:
    TempTree() {
        char here[4096];
        if (getcwd(here, sizeof(here)))
            mStartFolder = here;
        // A writable array, because mkdtemp fills in the X characters in place and returns a
        // pointer to this same buffer.
        char pattern[] = "/tmp/qvfs-XXXXXX";
        const char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        mRoot = std::string(made ? made : "/tmp") + "/";
    }
    ~TempTree() {
        if (!mStartFolder.empty() && chdir(mStartFolder.c_str()) != 0)
            std::perror("chdir");
        // FTW_DEPTH visits a folder after its contents, so it is empty when its turn comes.
        // FTW_PHYS keeps the walk from following symbolic links out of the tree.
        nftw(mRoot.c_str(), &RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    // A copy would delete the same folder a second time.
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // The root path, ending in '/'.
    const std::string& Root() const { return mRoot; }
    std::string Path(const std::string& relative) const { return mRoot + relative; }

    void MakeFolder(const std::string& relative) const {
        std::string path = mRoot;
        size_t start = 0;
        // Makes one level per pass: "a/b" creates "a/" and then "a/b/". The result of mkdir is
        // ignored, so levels that already exist do no harm.
        while (start < relative.size()) {
            size_t end = relative.find('/', start);
            if (end == std::string::npos)
                end = relative.size();
            path += relative.substr(start, end - start) + "/";
            mkdir(path.c_str(), 0755);
            start = end + 1;
        }
    }
    // Makes the parent folders too.
    void WriteFile(const std::string& relative, const std::string& contents) const {
        const size_t slash = relative.rfind('/');
        if (slash != std::string::npos)
            MakeFolder(relative.substr(0, slash));
        FILE* file = std::fopen(Path(relative).c_str(), "wb");
        // A failed ASSERT returns from this helper only; the calling test carries on.
        ASSERT_NE(file, nullptr) << relative;
        std::fwrite(contents.data(), 1, contents.size(), file);
        std::fclose(file);
    }
    // "<missing>" when the file cannot be read.
    std::string ReadFile(const std::string& relative) const {
        FILE* file = std::fopen(Path(relative).c_str(), "rb");
        if (!file)
            return "<missing>";
        std::string contents;
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
            contents.append(buffer, got);
        std::fclose(file);
        return contents;
    }
    bool Exists(const std::string& relative) const {
        struct stat info;
        // Because lstat does not follow links, a symbolic link with no target still counts as
        // existing.
        return lstat(Path(relative).c_str(), &info) == 0;
    }
    unsigned Mode(const std::string& relative) const {
        struct stat info;
        // Follows links, unlike Exists. The failure value ~0u has bits outside 07777, so it can't
        // be mistaken for a real mode.
        return stat(Path(relative).c_str(), &info) == 0 ? unsigned(info.st_mode) & 07777u : ~0u;
    }
    // Every name directly in a folder, "." and ".." left out.
    std::vector<std::string> List(const std::string& relative = "") const {
        std::vector<std::string> names;
        if (DIR* folder = opendir(Path(relative).c_str())) {
            while (dirent* entry = readdir(folder)) {
                std::string name = entry->d_name;
                if (name != "." && name != "..")
                    names.push_back(name);
            }
            closedir(folder);
        }
        // readdir gives no fixed order, so sorting lets tests compare against a literal list. A
        // folder that cannot be opened gives an empty list.
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    static int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
        chmod(path, 0700);
        remove(path);
        // Zero keeps nftw going, so one entry that cannot be removed does not stop the rest.
        return 0;
    }

    std::string mRoot;
    // Empty when getcwd failed, in which case the destructor skips the chdir.
    std::string mStartFolder;
};
