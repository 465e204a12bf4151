/*
 * Keeps whole files as byte vectors in a map keyed by lower-cased name. A read opens a memory
 * buffer over the stored vector; a write collects its bytes in a separate StoredOnClose file,
 * which passes them to SetFile when closed. Until then readers still find the old contents. Open
 * files point back into the directory, so it must outlive them.
 */
#include "MemoryDirectory.h"

#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"

namespace {

// A memory file that hands its bytes to the directory when closed.
class StoredOnClose : public FileMemory {
public:
    StoredOnClose(MemoryDirectory* directory, const String& name) : mpOwner(directory), mStoredName(name) {}

    // Rewinds first, since writing leaves the position at the end. The bytes are copied out before
    // the base class closes. A file with nothing written is still stored, as an empty one.
    bool Close() override {
        auto bytes = std::vector<uint8_t>(size_t(GetSize()));
        Seek(0, kSeekStart);
        if (!bytes.empty())
            Read(bytes.data(), int32_t(bytes.size()));
        mpOwner->SetFile(mStoredName, std::move(bytes));
        return FileMemory::Close();
    }

private:
    MemoryDirectory* mpOwner;
    String mStoredName;
};

} // namespace

MemoryDirectory::MemoryDirectory(const char* path) { mPath = path; }

// Folds A to Z alone and leaves other bytes as they are, whatever the locale: "Intro.DLOG" becomes
// "intro.dlog".
std::string MemoryDirectory::Key(const String& name) {
    std::string key(name.c_str());
    for (char& c : key)
        c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return key;
}

void MemoryDirectory::SetFile(const String& name, const void* bytes, size_t size) {
    const auto* begin = static_cast<const uint8_t*>(bytes);
    SetFile(name, std::vector<uint8_t>(begin, begin + size));
}

void MemoryDirectory::SetFile(const String& name, std::vector<uint8_t> bytes) { mFiles[Key(name)] = std::move(bytes); }

// The pointer is to the stored vector itself: a later SetFile of that name changes what it shows,
// and DeleteFile invalidates it.
const std::vector<uint8_t>* MemoryDirectory::GetFile(const String& name) const {
    auto found = mFiles.find(Key(name));
    return found == mFiles.end() ? nullptr : &found->second;
}

FileSys_Directory* MemoryDirectory::FindDirectoryForPath(const String& path) {
    return !path.empty() && String(path).EqualsIgnoreCase(mPath) && !IsDisabled() ? this : nullptr;
}

// Searches all the files in turn and answers the lower-cased key, not the spelling given to
// SetFile.
String MemoryDirectory::GetResourceName(Symbol key) {
    for (const auto& file : mFiles) {
        if (Symbol(file.first.c_str()) == key)
            return String(file.first.c_str());
    }
    return String();
}

bool MemoryDirectory::HasResource(const String& name) { return mFiles.count(Key(name)) != 0; }

FileInterface* MemoryDirectory::OpenFile(const String& name, int32_t mode) {
    if (mode == FileInterface::kModeWrite) {
        auto* file = new StoredOnClose(this, name);
        file->SetName(name);
        return file;
    }
    if (mode != FileInterface::kModeRead)
        return nullptr;
    auto found = mFiles.find(Key(name));
    if (found == mFiles.end())
        return nullptr;
    auto* file = new FileInterface_MemBuffer();
    file->Init(found->second.data(), int32_t(found->second.size()), 0, false);
    file->SetName(name);
    return file;
}

bool MemoryDirectory::DeleteFile(const String& name) { return mFiles.erase(Key(name)) != 0; }
