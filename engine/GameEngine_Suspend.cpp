// Suspension (the application in the background), the reboot on a long absence, and the
// sub-project bits of the reset code that choose the next start's home folder.
#include "core/AbsoluteClock.h"
#include "core/ConsoleGuards.h"
#include "engine/Application.h"
#include "meta/AnimationServices.h"
#include "script/DlgServices.h"
#include "engine/PlatformServices.h"
#include "engine/NetServices.h"
#include "engine/GameEngine.h"
#include "engine/HardwareExit.h"
#include "engine/PreferenceValues.h"
#include "engine/SoundSystemInterface.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/ObjectCache.h"
#include "meta/resource/FileSys_Directory.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The low four bits of sResetCode hold the sub-project number, 0 to 15, with 0 for none. A larger
// number would spill into the bits above: 17 is 0x11 and would also set bit 4.
constexpr int32_t kSubProjectMask = 0xF;
constexpr int32_t kResumeRenderDelay = 4;

bool IsDialogSystem20On() { return DlgServices::Get().IsDialogSystem20Enabled(); }

String ToBackslashes(String path) {
    path.SlashesToBackslashes();
    return path;
}

// The sub-folder paths of a location's directory, in name order.
std::vector<String> SubFolderPaths(FileSys_Directory* directory) {
    std::vector<String> paths;
    if (!directory)
        return paths;
    const String pattern("*");
    for (String path = directory->FindFirstDirectory(pattern); !path.empty();
         path = directory->FindNextDirectory(pattern))
        paths.push_back(path);
    // A folder's place in this list becomes its sub-project number, so the sort keeps the
    // numbering independent of the order in which the directory hands out its entries.
    std::sort(paths.begin(), paths.end());
    return paths;
}

struct SubProjectMatch {
    int32_t mNumber = 0; // 1-based over location 3, then location 1; 0 for none
    int32_t mLocation = -1;
    String mPath;
};

// A name with or without its closing separator ("default\\" or "default") names the folder.
SubProjectMatch FindSubProject(const String& name) {
    SubProjectMatch match;
    FileSysBase* fileSys = GameEngine::GetFileSystem();
    if (!fileSys)
        return match;
    String folder = ToBackslashes(name);
    // The closing separator is added because the listed paths are compared whole, up to their end.
    // An empty name gets none.
    if (!folder.empty() && folder.back() != '\\')
        folder += "\\";
    int32_t number = 0;
    // The count runs on from the cloud folders into the project folders. With two cloud folders
    // and "default" first in the project location, "default" is number 3, and adding a cloud
    // folder makes it 4. A name found in both places resolves to the cloud one.
    for (int32_t location : {FileSysBase::kLocationCloud, FileSysBase::kLocationProject}) {
        const String wanted = ToBackslashes(fileSys->GetLocationPath(location)) + folder;
        for (const String& path : SubFolderPaths(fileSys->GetLocationDirectory(location))) {
            // Counted before the comparison, so folders that do not match use up numbers too.
            ++number;
            if (ToBackslashes(path).EqualsIgnoreCase(wanted)) {
                match.mNumber = number;
                match.mLocation = location;
                match.mPath = path;
                return match;
            }
        }
    }
    return match;
}

// The folder name of a sub-folder path ("a/b/name/" -> "name").
String FolderName(const String& path) {
    String trimmed = ToBackslashes(path);
    while (!trimmed.empty() && trimmed.back() == '\\')
        trimmed.pop_back();
    return trimmed.GetFileName();
}

bool IsCloudFileSystemValid(const String& name) { return NetServices::Get().CloudIsFileSystemValid(name); }

} // namespace

bool GameEngine::SetSubProject(const String& name) {
    const SubProjectMatch match = FindSubProject(name);
    QV_GUARD(match.mNumber > 0, false, "sub-project \"%s\": no such folder", name.c_str());
    QV_GUARD(match.mNumber <= kMaxSubProjects, false, "sub-project \"%s\": numbered %d, beyond the %d selectable",
             name.c_str(), match.mNumber, kMaxSubProjects);
    // Replaces the old number and keeps the higher bits: a reset code of 0x25 with match number 3
    // becomes 0x23.
    sResetCode = (sResetCode & ~kSubProjectMask) | match.mNumber;
    return true;
}

// A project folder exists as soon as it is listed, while a cloud folder must also be a valid cloud
// file system under its bare folder name. The search meets cloud folders first, so for a name
// present in both locations the cloud check decides.
bool GameEngine::SubProjectExists(const String& name) {
    const SubProjectMatch match = FindSubProject(name);
    if (match.mLocation == FileSysBase::kLocationProject)
        return true;
    return match.mLocation == FileSysBase::kLocationCloud && IsCloudFileSystemValid(FolderName(match.mPath));
}

void GameEngine::SetSuspended(bool suspend) {
    // A repeated call changes nothing; in particular a second suspend does not restart the time
    // measured from sSuspensionTicks.
    if (suspend == sbSuspended)
        return;
    sbSuspended = suspend;
    if (suspend) {
        sSuspensionTicks = AbsoluteClock::GetTicks();
        if (IsDialogSystem20On())
            DlgServices::Get().SetDlgInstancesPaused(true);
        PlatformServices::Get().SetMoviePlayersPaused(true);
        SoundSystemInterface& sound = PlatformServices::Get().GetSoundSystem();
        sound.SetAllChannelsPaused(true);
        sound.SetMasterPaused(true);
        return;
    }
    // The reboot does not replace the resume: ResumeServices follows in both cases, so the pauses
    // set at suspension are lifted either way.
    if (SuspensionNeedsReboot())
        RebootOnResume();
    ResumeServices();
}

bool GameEngine::SuspensionNeedsReboot() {
    // The default limit stands when there is no preference set to read from.
    double limit = kDefaultSuspendRebootTime;
    if (PropertySet* prefs = GetPreferencesSet())
        ReadPreferenceNumber(*prefs, Symbol("Suspend Reboot Time"), limit);
    // Whole ticks over ticks per second: a suspension of exactly the limit is not above it.
    const double ticksPerSecond = std::round(1.0 / GetSecondsPerTick());
    // At 1000 ticks per second, 300000 ticks away give 300.0, which does not exceed a limit of
    // 300; one tick more does.
    const double away = double(AbsoluteClock::GetTicks() - sSuspensionTicks) / ticksPerSecond;
    if (away > limit)
        return true;
    // The cloud checks do not depend on the time away, so even a short suspension can end in a
    // reboot.
    if (!NetServices::Get().CloudAreAllLoadedValid())
        return true;
    // A home in a cloud file system whose files no longer match its manifest.
    FileSysBase* fileSys = GetFileSystem();
    return fileSys &&
           NetServices::Get().CloudIsInvalidFileSystemFolder(fileSys->GetLocationPath(FileSysBase::kLocationHome));
}

void GameEngine::RebootOnResume() {
    // The sub-project bits choose the home folder of the next start, so they are set before the
    // reset is executed.
    SetSubProject(String("default\\"));
    GetHardwareExitReset().Execute();
    Application::SetFirstFrameWorkPending();
}

// Undoes the pauses made by SetSuspended. The master pause is lifted last of the sound steps,
// after the channels are released and the controller roots are marked.
void GameEngine::ResumeServices() {
    if (IsDialogSystem20On())
        DlgServices::Get().SetDlgInstancesPaused(false);
    PlatformServices::Get().SetMoviePlayersPaused(false);
    SoundSystemInterface& sound = PlatformServices::Get().GetSoundSystem();
    sound.SetAllChannelsPaused(false);
    AnimationServices::Get().MarkControllerRootsRescaled();
    sound.SetMasterPaused(false);
    if (ObjectCache* cache = GetObjectCache())
        cache->StampLoadingProgressTimes();
    Application::RaiseRenderDelay(kResumeRenderDelay);
}
