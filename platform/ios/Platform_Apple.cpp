/*
 * Supplies the Apple side of the platform object: where the save and game-data folders lie, which
 * language the system prefers, and how a reset or termination reaches the engine. The constructor
 * resets the shared preferences and stores the resource path, from which GetUserDirectory later
 * reads the save-folder file or derives the application's name. The folder getters return a newly
 * allocated folder, or null when it cannot be opened, and keep no pointer to it.
 */
#include "platform/ios/Platform_Apple.h"

#include "engine/GameEngine.h"
#include "platform/host/HostDevice.h"
#include "platform/ios/DeviceIdentity.h"
#include "platform/ios/PlatformPrefs.h"
#include "platform/ios/PlatformShell.h"
#include "meta/resource/DirectoryiPhone.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/FileSys_Directory.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <strings.h>
#include <string>
#include <vector>

namespace {

// The sub-folders of a folder, each path ending with '/', in name order.
std::vector<String> SubFolders(FileSys_Directory* folder) {
    std::vector<String> paths;
    if (!folder)
        return paths;
    const String pattern("*");
    for (String path = folder->FindFirstDirectory(pattern); !path.empty(); path = folder->FindNextDirectory(pattern))
        paths.push_back(path);
    // Directory listings come in no fixed order; sorting keeps the k-th sub-project the same from
    // run to run.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The k-th (1-based) sub-project over the cloud-save folder's sub-folders, then the pack's.
String ChooseSubProject(const String& pack, int32_t k) {
    std::vector<String> candidates;
    FileSysBase* fileSys = FileSysBase::Get();
    if (fileSys)
        candidates = SubFolders(fileSys->GetLocationDirectory(FileSysBase::kLocationCloud));
    DirectoryiPhone packFolder;
    if (packFolder.Open(pack, false, 0)) {
        std::vector<String> own = SubFolders(&packFolder);
        candidates.insert(candidates.end(), own.begin(), own.end());
    }
    // k must be at least 1, which holds because the caller handles 0 itself and masks the code to
    // 15. With cloud folders a/ and b/ and pack folder x/, k = 3 gives x/, while k = 4 gives the
    // empty text and the caller stays with the pack itself.
    return k <= int32_t(candidates.size()) ? candidates[size_t(k - 1)] : String();
}

// The folder scan moves the working directory; the choice of the home folder leaves it where it was.
bool OpenKeepingWorkingDirectory(DirectoryiPhone& folder, const String& path) {
    char here[PATH_MAX];
    const bool known = getcwd(here, sizeof(here)) != nullptr;
    const bool opened = folder.Open(path, true, FileSys_Directory::kFlagLocationHome);
    // When getcwd failed there is no place to return to, so the step is skipped. A failed return
    // is reported but does not change the result.
    if (known && chdir(here) != 0)
        ReportPlatformMessage("Unable to return to the working directory");
    return opened;
}

} // namespace

Platform_Apple::Platform_Apple() {
    ResetPlatformPrefsToDefaults();
    mResourcePath = GetBundleResourcePath();
    GameEngine::SetExecutablePath(mResourcePath.c_str());
}

void Platform_Apple::OpenURL(const String& url) { ShellOpenURL(url); }

void Platform_Apple::RequestReset() { GameEngine::RequestReset(); }

int32_t Platform_Apple::GetSystemLanguageIndex() {
    // Zero-filled, so a call that writes nothing leaves the empty text, which maps to index 0.
    char language[1024] = {};
    GetPreferredLanguage(language, sizeof(language));
    return GetLanguageIndexOfCode(language);
}

String Platform_Apple::GetOsString() { return GetMacOsVersionString(); }

FileSys_Directory* Platform_Apple::GetUserDirectory() {
    const char* home = std::getenv("HOME");
    const String base = String(home ? home : "") + "/Library/Application Support/Quorvane Games/";
    HostMakeFolders(base);
    String name;
    if (FILE* file = std::fopen((mResourcePath + "mac_save_folder.txt").c_str(), "r")) {
        char line[512] = {};
        if (std::fgets(line, sizeof(line), file))
            name = line;
        std::fclose(file);
        name.TrimTrailingLineBreaks();
        if (!IsSaveFolderComponent(name)) {
            HostLogLine("mac_save_folder.txt: not one folder name; the application's name is used");
            name = String();
        }
    }
    // The name is empty here when the file is absent or its line was refused, so both cases fall
    // back to the resource path.
    if (name.empty())
        name = GetApplicationNameOfResourcePath(mResourcePath);
    const String path = base + name + "/";
    HostMakeFolders(path);
    DirectoryiPhone* folder = new DirectoryiPhone();
    if (!folder->Open(path, false, FileSys_Directory::kFlagLocationUser)) {
        delete folder;
        return nullptr;
    }
    return folder;
}

FileSys_Directory* Platform_Apple::GetPackDirectory() {
    String pack = HostGetPackPath();
    if (!HostIsFolder(pack)) {
        ReportPlatformMessage("Unable to find game data");
        return nullptr;
    }
    const int32_t k = GameEngine::GetResetCode() & 15;
    if (k == 0) {
        if (HostIsFolder(pack + "default/"))
            pack += "default/";
    } else {
        const String chosen = ChooseSubProject(pack, k);
        if (!chosen.empty())
            pack = chosen;
    }
    DirectoryiPhone* home = new DirectoryiPhone();
    const bool opened = OpenKeepingWorkingDirectory(*home, pack);
    if (!opened) {
        delete home;
        ReportPlatformMessage("Unable to find game data");
        return nullptr;
    }
    // Set only after the folder has opened, so a failed attempt leaves the flag as it was.
    mbRunningFromPack = true;
    return home;
}

FileSys_Directory* Platform_Apple::GetPackDirectoryRelative() {
    const String path = HostGetProjectPath();
    DirectoryiPhone* project = new DirectoryiPhone();
    if (path.empty() || !project->Open(path, false, 0)) {
        delete project;
        return nullptr;
    }
    return project;
}

void Platform_Apple::OnTerminate() {
    // The shell goes first: ResetShutdown destroys this object, so nothing may touch a member
    // after it.
    PlatformShellShutDown();
    GameEngine::ResetShutdown();
}

bool IsSaveFolderComponent(const String& line) {
    // The name is appended to the base path, so "." would mean the base folder itself. Two dots
    // are refused anywhere in the line, so "a..b" fails as well as "..".
    if (line.empty() || line == "." || line.Contains(String("..")))
        return false;
    for (char c : line) {
        if (c == '/' || c == '\\' || c == '\0')
            return false;
    }
    return true;
}

// For "/Apps/Game.app/Contents/Resources/" the first cut leaves "/Apps/Game.app/", dropping the
// last slash gives "/Apps/Game.app", and the file name without its extension is "Game".
String GetApplicationNameOfResourcePath(const String& resourcePath) {
    std::string path(resourcePath.c_str());
    const size_t app = path.find(".app");
    if (app != std::string::npos && app + 5 < path.size())
        path.resize(app + 5);
    const size_t last = path.rfind('/');
    if (last != std::string::npos)
        path.resize(last);
    String name = String(path.c_str()).GetFileName();
    name.RemoveExtension();
    return name;
}

int32_t GetLanguageIndexOfCode(const char* code) {
    static const struct {
        const char* mpCode;
        int32_t mIndex;
    } kCodes[] = {{"en", 0}, {"fr", 1}, {"it", 2}, {"de", 3}, {"es", 4}, {"nl", 6}, {"ja", 5}, {"ko", 8}, {"zh", 7}};
    if (!code)
        return 0;
    for (const auto& entry : kCodes) {
        // Two letters are compared, so "fr-CA" gives 1 and "zh-Hans" gives 7, while "pt-BR"
        // matches no entry and gives 0.
        if (strncasecmp(code, entry.mpCode, 2) == 0 && code[0] && code[1])
            return entry.mIndex;
    }
    return 0;
}

void ReportPlatformMessage(const char*) {}
