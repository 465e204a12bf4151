/*
 * Finds script files, reads them and turns them into compiled chunks or loaded resources.
 * OpenScriptFile is the common way in: it normalizes the name, searches only the directories
 * allowed to hold scripts and returns an open file that the caller closes through the file system.
 * LoadScriptFile reads that file whole, deciphers it if needed and hands the buffer to lua_load,
 * which compiles it without running it. LoadScriptResource leaves the reading to a callback but
 * does the opening and closing itself.
 */
#include "script/ScriptFileLoader.h"

#include "core/Blowfish.h"
#include "core/ConsoleGuards.h"
#include "core/EngineHeap.h"
#include "core/FastTempAllocator.h"
#include "core/FileInterface.h"
#include "core/String.h"
#include "meta/MetaOperation.h"
#include "meta/TypeRegistry.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/FileSys_Directory.h"
#include "meta/resource/ObjectCache.h"
#include "meta/resource/RelativeName.h"
#include "script/vm/VmAux.h"

#include <cerrno>
#include <cstring>

namespace {

// Top-level directories of the search list that may serve scripts: the project, home and platform
// locations, and the folders of home put in the list on their own ("Localized/").
bool MayServeScripts(FileSysBase& fileSys, FileSys_Directory* directory) {
    if (directory == fileSys.GetLocationDirectory(FileSysBase::kLocationProject) ||
        directory == fileSys.GetLocationDirectory(FileSysBase::kLocationPlatform))
        return true;
    // A directory counts as part of home only if home's own lookup of its path yields the very
    // same object; an equal path alone is not enough.
    FileSys_Directory* home = fileSys.GetLocationDirectory(FileSysBase::kLocationHome);
    return home && (directory == home || home->FindDirectoryForPath(directory->GetPath()) == directory);
}

// The first match in search-list order wins. Both callers hold the file system's mutex around this
// walk.
FileSys_Directory* FindScriptDirectory(FileSysBase& fileSys, const String& name) {
    for (FileSys_Directory* directory = fileSys.GetFirstDirectory(); directory;
         directory = FileSysBase::GetNextDirectory(directory)) {
        if (!MayServeScripts(fileSys, directory))
            continue;
        if (FileSys_Directory* holder = directory->FindDirectoryContaining(name))
            return holder;
    }
    return nullptr;
}

// The whole file in one buffer with a NUL after it: the main thread's temporary buffer when it is
// free and large enough, else the engine heap.
struct ScriptBuffer {
    char* mpData = nullptr;
    int32_t mSize = 0;
    bool mbTemporary = false;

    // Memory must go back to where it came from, and mbTemporary is the only record of which
    // source that was.
    ~ScriptBuffer() {
        if (mbTemporary)
            FastTempAllocator::Release();
        else
            EngineHeap::Free(mpData);
    }

    bool Allocate(int32_t size) {
        mSize = size;
        // The strict comparison leaves room for the NUL: with 100 bytes free, the largest size
        // accepted is 99. If Acquire gives null, the heap is tried next.
        if (!FastTempAllocator::IsInUse() && size < FastTempAllocator::GetFreeBytes()) {
            mpData = static_cast<char*>(FastTempAllocator::Acquire());
            mbTemporary = mpData != nullptr;
        }
        if (!mpData)
            mpData = static_cast<char*>(EngineHeap::Alloc(size_t(size) + 1));
        return mpData != nullptr;
    }
};

bool ReadWhole(FileInterface* file, ScriptBuffer& buffer) {
    const int32_t size = file->GetSize();
    // The negative test comes first, because such a size would become huge once cast to unsigned.
    if (size < 0 || uint64_t(size) > kMaxScriptFileBytes || !buffer.Allocate(size))
        return false;
    int32_t done = 0;
    while (done < size) {
        const int32_t read = file->Read(buffer.mpData + done, size - done);
        // A file that ends before its stated size fails as a whole, so a truncated script is never
        // compiled.
        if (read <= 0)
            return false;
        done += read;
    }
    buffer.mpData[size] = '\0';
    return true;
}

struct WholeBufferReader {
    const char* mpData;
    size_t mSize;
    bool mbDone;
};

// lua_load keeps asking for pieces until it gets null or a size of zero, so the whole buffer is
// given once and the next request ends the input.
const char* ReadWholeBuffer(lua_State*, void* userData, size_t* size) {
    auto* reader = static_cast<WholeBufferReader*>(userData);
    if (reader->mbDone) {
        *size = 0;
        return nullptr;
    }
    reader->mbDone = true;
    *size = reader->mSize;
    return reader->mpData;
}

// Leaves the message on the stack, just as a failing lua_load does, so callers handle both
// failures alike. An error of 0 is reported as ENOENT.
int FailToRead(lua_State* L, const char* name, int error) {
    lua_pushfstring(L, "cannot read %s: %s", name, strerror(error ? error : ENOENT));
    ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "%s", lua_tostring(L, -1));
    return LUA_ERRFILE;
}

} // namespace

FileInterface* OpenScriptFile(const String& name) {
    FileSysBase* fileSys = FileSysBase::Get();
    String relative;
    if (!fileSys || !NormalizeRelativeName(name, relative, "script load"))
        return nullptr;
    // Held over both the search and the opening, so the directory found is still the one used.
    MutexLock lock(fileSys->GetMutex());
    FileSys_Directory* holder = FindScriptDirectory(*fileSys, relative);
    FileInterface* file = holder ? holder->OpenFile(relative, FileInterface::kModeRead) : nullptr;
    if (file)
        file->SetDirectory(holder);
    return file;
}

bool ScriptFileExists(const String& name) {
    FileSysBase* fileSys = FileSysBase::Get();
    if (!fileSys)
        return false;
    String companion(name);
    companion.SetExtension("lenc");
    const String* candidates[] = {&name, &companion};
    for (const String* candidate : candidates) {
        String relative;
        if (!NormalizeRelativeName(*candidate, relative, "script lookup"))
            return false;
        // Taken anew for each candidate and released before the next name is normalized.
        MutexLock lock(fileSys->GetMutex());
        if (FindScriptDirectory(*fileSys, relative))
            return true;
    }
    return false;
}

int LoadScriptFile(lua_State* L, const char* name) {
    if (!name)
        return FailToRead(L, "(null)", ENOENT);
    const String given(name);
    String companion(given);
    companion.SetExtension("lenc");
    // Cleared so that a code left by earlier work is not reported as the reason for this failure.
    errno = 0;
    FileInterface* file = OpenScriptFile(given);
    bool enciphered = given.GetExtension() == "lenc";
    // The given name is tried first, so "Menu.lua" wins over "Menu.lenc" when both exist. The
    // companion is always treated as enciphered.
    if (!file) {
        file = OpenScriptFile(companion);
        enciphered = true;
    }
    if (!file)
        return FailToRead(L, name, errno);
    if (ObjectCache* cache = ObjectCache::Get())
        cache->UpdateLoadingProgress(false);
    ScriptBuffer buffer;
    const bool read = ReadWhole(file, buffer);
    // Closed before the outcome is examined, so a failed read does not leave the file open.
    FileSysBase::Get()->CloseFile(file);
    if (!read)
        return FailToRead(L, name, errno ? errno : EIO);
    if (enciphered) {
        Blowfish cipher;
        cipher.Initialize();
        // Blowfish works on blocks of 8 bytes, so a remainder is left as it is: of 29 bytes, 24
        // are deciphered and the last 5 are not.
        cipher.Decrypt(buffer.mpData, size_t(buffer.mSize - buffer.mSize % 8));
    }
    WholeBufferReader reader{buffer.mpData, size_t(buffer.mSize), false};
    // Taken from the requested name even when the companion was loaded, so script errors cite the
    // file that was asked for.
    const String chunkName = given.GetFileName();
    const int status = lua_load(L, &ReadWholeBuffer, &reader, chunkName.c_str());
    if (status != 0)
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "%s", lua_tostring(L, -1));
    return status;
}

int32_t LoadScriptResource(TypeDescription* description, void* request, const char* category,
                           ScriptResourceReader read) {
    auto* load = static_cast<MetaLoadRequest*>(request);
    if (!load)
        return eOpFailed;
    // A request that already carries its data needs no file and goes to the default load.
    if (load->mpData)
        return TypeRegistry::DefaultLoad(nullptr, description, nullptr, load);
    // Reset before opening, so a request that fails to open does not keep an object or success
    // flag from earlier.
    load->mpObject = nullptr;
    load->mbOk = false;
    FileInterface* file = OpenScriptFile(load->mName);
    if (!file) {
        ConsoleReport(kConsoleLevelError, category, "\"%s\" is not where script files load from; not loaded",
                      load->mName.c_str());
        return eOpFailed;
    }
    // The callback only borrows the file; it is closed below whatever the result, so the callback
    // must not close it.
    const int32_t result = read(description, *load, *file);
    if (FileSysBase* fileSys = FileSysBase::Get())
        fileSys->CloseFile(file);
    return result;
}
