// The dump commands' one way in: the three source forms mounted as the engine mounts its folders,
// and the name opened through the object cache or the search list.
#include "tools/qvtool/QvToolSource.h"

#include "core/FileInterface.h"
#include "meta/MetaStream.h"
#include "meta/PropertySet.h"
#include "meta/resource/DirectoryiPhone.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "meta/resource/QVArchive.h"
#include "meta/resource/RelativeName.h"
#include "meta/resource/ResourceLocations.h"
#include "tools/ToolPaths.h"
#include "tools/qvtool/QvToolCommands.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

// Turns the source named on a qvtool command line into a mounted file system and reads one name
// through it. TakeArgument or the Set methods record a form, a place and a name; Open checks them,
// builds the search list for that form and then creates the object cache. LoadObject, OpenStream
// and OpenFile look up the name Open stored, so they need a successful Open first. The directories
// mounted here are kept in one list, and Release takes everything down in reverse order of
// dependence: object, cache, then directories and file system.
bool QvToolCheckName(std::string_view name, String& normalized) {
    return NormalizeRelativeName(String(name), normalized, "qvtool");
}

QvToolSource::QvToolSource(const char* command) : mpCommand(command) {}

QvToolSource::~QvToolSource() { Release(); }

void QvToolSource::SetFile(const char* path) {
    // A second name is remembered as an error and not refused here, so that IsComplete can reject
    // the whole command line in one place.
    mbTwice = mbTwice || !mPositional.empty();
    mPositional = path ? path : "";
}

void QvToolSource::SetArchive(const char* archivePath, const char* name) {
    SetOption(Form::eArchive, archivePath);
    SetFile(name);
}

void QvToolSource::SetHome(const char* homePath, const char* name) {
    SetOption(Form::eHome, homePath);
    SetFile(name);
}

void QvToolSource::SetOption(Form form, const char* where) {
    // Any form but eFile means an option was already given: with "--archive A --home D" the second
    // call finds eArchive here and sets mbTwice.
    mbTwice = mbTwice || mForm != Form::eFile;
    mForm = form;
    mWhere = where ? where : "";
}

bool QvToolSource::TakeArgument(int argc, char** argv, int& i) {
    const char* word = argv[i];
    // An option that is the last word has no value to take; it falls through to the '-' test below
    // and is handed back as not taken.
    if ((std::strcmp(word, "--archive") == 0 || std::strcmp(word, "--home") == 0) && i + 1 < argc) {
        // The third character is enough to tell "--archive" from "--home", since the test above
        // let only these two through.
        SetOption(word[2] == 'a' ? Form::eArchive : Form::eHome, argv[i + 1]);
        ++i;
        return true;
    }
    // A second plain word is left to the command, which may read it as an argument of its own, so
    // mbTwice is not set here.
    if (word[0] == '-' || !mPositional.empty())
        return false;
    mPositional = word;
    return true;
}

bool QvToolSource::IsComplete() const {
    // The FILE form needs no mWhere because its folder is taken from the path; the other two need
    // both a place and a name.
    return !mbTwice && !mPositional.empty() && (mForm == Form::eFile || !mWhere.empty());
}

int QvToolSource::Open() {
    // Open may be called again: whatever an earlier call mounted or loaded goes first.
    Release();
    if (!IsComplete()) {
        std::fprintf(stderr, "qvtool %s: give FILE, --archive ARCHIVE NAME or --home DIR NAME\n", mpCommand);
        return kExitUsage;
    }
    std::string given = mPositional;
    if (mForm == Form::eFile) {
        // Only the last part of the path becomes the name: "data/ui/a.prop" gives "a.prop", and
        // "a.prop" stays as it is.
        const size_t slash = given.find_last_of('/');
        given = slash == std::string::npos ? given : given.substr(slash + 1);
    }
    if (!QvToolCheckName(given, mName)) {
        std::fprintf(stderr, "qvtool %s: the name \"%s\" is not a plain relative name\n", mpCommand,
                     String(given).c_str());
        return QvToolUsageError(mpCommand);
    }
    mpFileSystem = std::make_unique<FileSysBase>();
    int result = kExitUnreadable;
    {
        // Mounting reports each search-list change at the warning level; only faults show.
        QvToolMountQuiet quiet;
        result = mForm == Form::eFile ? OpenFileForm() : mForm == Form::eArchive ? OpenArchiveForm() : OpenHomeForm();
    }
    if (result != kExitRead) {
        // A form that failed midway may already have put a directory in mOwned, so the same
        // teardown runs as after a success.
        Release();
        return result;
    }
    // Created only once the mounts stand; a null mpCache is how LoadObject knows that nothing is
    // open.
    mpCache = std::make_unique<ObjectCache>();
    return kExitRead;
}

// The folder alone, as a home folder without archives: the name finds the file itself.
int QvToolSource::OpenFileForm() {
    std::string folder = ToolAbsolutePath(mPositional);
    // Keeps the closing slash: "/data/ui/a.prop" becomes "/data/ui/".
    folder.erase(folder.find_last_of('/') + 1);
    auto* directory = new DirectoryiPhone();
    // Recorded before it is opened, so that Release deletes it even when opening fails.
    mOwned.push_back(directory);
    if (!directory->Open(String(folder.c_str()), false, FileSys_Directory::kFlagLocationHome)) {
        std::fprintf(stderr, "qvtool %s: cannot open the folder of \"%s\"\n", mpCommand, mPositional.c_str());
        return kExitUnreadable;
    }
    mpFileSystem->SetLocationDirectory(FileSysBase::kLocationHome, directory);
    mpFileSystem->AddDirectory(directory, true);
    return kExitRead;
}

int QvToolSource::OpenArchiveForm() {
    auto* archive = new QVArchive();
    mOwned.push_back(archive);
    if (!archive->Mount(String(ToolAbsolutePath(mWhere).c_str()))) {
        std::fprintf(stderr, "qvtool %s: cannot open the archive \"%s\"\n", mpCommand, mWhere.c_str());
        return kExitUnreadable;
    }
    // As the engine holds a pack's archives: in its home location, where script-bearing files load.
    mpFileSystem->SetLocationDirectory(FileSysBase::kLocationHome, archive);
    mpFileSystem->AddDirectory(archive, true);
    return kExitRead;
}

// As the engine's start mounts its pack folder: sub-folders scanned, global archives first, the
// folder's own archives as its children.
int QvToolSource::OpenHomeForm() {
    std::string folder = ToolAbsolutePath(mWhere);
    // The slash is needed below, where "global" is appended straight to this string.
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    auto* home = new DirectoryiPhone();
    mOwned.push_back(home);
    const bool opened = home->Open(String(folder.c_str()), true, FileSys_Directory::kFlagLocationHome);
    // Looking files up in a folder enters it; the tool's relative paths are absolute already.
    if (!opened) {
        std::fprintf(stderr, "qvtool %s: cannot open folder \"%s\"\n", mpCommand, mWhere.c_str());
        return kExitUnreadable;
    }
    // A folder of loose files has no "global" folder; a pack has.
    struct stat info {};
    const bool packed = stat((folder + "global").c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    FileSys_Directory* global = MountHomeLocation(*mpFileSystem, *home, packed);
    // Tells Release to give back the global archives, which are released by a static call and not
    // through mOwned.
    mbGlobalArchives = packed;
    if (global)
        mOwned.push_back(global);
    return kExitRead;
}

void QvToolSource::Release() {
    // The count taken in LoadObject is dropped first, so that the record can be unreferenced by
    // the time DeleteUnreferenced runs.
    if (mpInfo) {
        mpInfo->ModifyHandleCount(-1);
        mpInfo = nullptr;
    }
    if (mpCache) {
        // Pending callbacks run while the cache and the objects in it still exist.
        PropertySet::ProcessPendingCallbacks();
        mpCache.reset();
    }
    HandleObjectInfo::DeleteUnreferenced();
    // Without a file system there is nothing in mOwned either, since the forms run only after Open
    // has created it.
    if (!mpFileSystem)
        return;
    QvToolMountQuiet quiet;
    if (mbGlobalArchives)
        QVArchive::ReleaseGlobalArchives();
    mbGlobalArchives = false;
    // The locations hold plain pointers to directories deleted below, so they are cleared first,
    // as is the current directory.
    for (int32_t location = 0; location < FileSysBase::kLocationCount; ++location)
        mpFileSystem->SetLocationDirectory(location, nullptr);
    mpFileSystem->SetCurrentDirectoryObject(nullptr);
    while (!mOwned.empty()) {
        FileSys_Directory* directory = mOwned.back();
        mOwned.pop_back();
        // A directory leaves the search list before it is deleted; going from the back, the last
        // one mounted goes first.
        mpFileSystem->RemoveDirectory(directory);
        delete directory;
    }
    mpFileSystem.reset();
}

void* QvToolSource::LoadObject(TypeDescription* type) {
    if (!mpCache || !type)
        return nullptr;
    // One record is held at a time: loading again lets go of the previous one.
    if (mpInfo) {
        mpInfo->ModifyHandleCount(-1);
        mpInfo = nullptr;
    }
    HandleObjectInfo* info = mpCache->GetObjectInfo(mName, type);
    // The type must match exactly, because callers cast the returned pointer to it without a
    // further check.
    if (!info || mpCache->IsEmptyInfo(info) || info->GetTypeDescription() != type) {
        Fail("has no type the cache can load it as");
        return nullptr;
    }
    // The count is taken before loading and kept even if loading fails; Release or the next
    // LoadObject drops it.
    info->ModifyHandleCount(1);
    mpInfo = info;
    void* object = info->LoadObject(String()) ? info->GetObject() : nullptr;
    if (!object)
        Fail("cannot be loaded");
    return object;
}

bool QvToolSource::OpenStream(MetaStream& stream) {
    if (mpFileSystem && stream.Open(mName, MetaStream::eModeRead))
        return true;
    Fail(stream.HasError() ? "does not open as a stream" : "is not there");
    return false;
}

FileInterface* QvToolSource::OpenFile() {
    FileInterface* file = mpFileSystem ? mpFileSystem->OpenFile(mName, FileInterface::kModeRead) : nullptr;
    if (!file)
        Fail("is not there");
    return file;
}

void QvToolSource::CloseFile(FileInterface* file) {
    if (file && mpFileSystem)
        mpFileSystem->CloseFile(file);
}

// Returns the exit code so that a command can print the line and leave in one statement.
int QvToolSource::Fail(const char* what) const {
    std::fprintf(stderr, "qvtool %s: \"%s\" %s\n", mpCommand, mName.c_str(), what);
    return kExitUnreadable;
}
