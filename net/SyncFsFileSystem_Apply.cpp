// Replacing a cloud file system's set as a whole, and a start's recovery of a replacement a kill
// interrupted (the protocol is in SyncFsFileSystem.h). The commit point is the rename of the pending
// manifest over Meta/<name>.json: before it the old set is untouched, after it the stage is complete
// and only renames into the folder and deletions remain, which a start repeats until done.
#include "net/SyncFsFileSystem.h"

#include "core/Assert.h"
#include "core/ConsoleGuards.h"
#include "core/Thread.h"
#include "meta/resource/AtomicFileWriter.h"
#include "meta/resource/FileSys_Directory.h"
#include "net/NetConsole.h"
#include "net/detail/FileSystemLock.h"
#include "net/detail/SyncFsDisk.h"

#include <set>
#include <sys/stat.h>

namespace SyncFs {

namespace {

// Owner read and write, as the set's files are kept.
constexpr mode_t kSetFileMode = 0600;

bool DeleteMetaFile(FileSys_Directory* meta, const String& name) {
    return !meta->HasResource(name) || (ApplyStepAllowed() && meta->DeleteFile(name));
}

} // namespace

String FileSystem::GetStagePath() const { return PosixFolderPath(mFolders.mpStage) + mName + "/"; }

// The folder was changed around its index (names replaced byte for byte): it is listed again.
void FileSystem::Reindex() {
    if (mpFolder)
        mpFolder->Open(mpFolder->GetPath(), false, mpFolder->GetLocationKind());
}

bool FileSystem::Commit(Manifest& request, Manifest* chosen, bool& adopted) {
    QV_ASSERT(IsMainThread());
    adopted = false;
    if (!chosen)
        return false;
    FileSystemLock lock;
    const bool any = mManifest.mbValid || chosen->mTotal != 0 || chosen->GetEntryCount() > 0;
    const String pending = chosen == &request ? mName + kUpdatedSuffix : String();
    const ApplyResult result = Apply(*chosen, pending);
    adopted = result != eApplyFailed && chosen == &request;
    return result == eApplyDone && any;
}

FileSystem::ApplyResult FileSystem::Apply(const Manifest& manifest, const String& pendingFile) {
    QV_ASSERT(IsMainThread());
    if (&manifest == &mManifest) {
        const Manifest inForce(mManifest);
        return Apply(inForce, pendingFile);
    }
    FileSys_Directory* meta = mFolders.mpMeta;
    if (!mpFolder || !meta || !mFolders.mpTemp || !mFolders.mpStage)
        return eApplyFailed;
    FileSystemLock lock;
    // Enabled so that its files can be listed and their cached objects dropped.
    mpFolder->SetDisabled(false, true, String());
    UnloadCachedObjects();
    const String stored = mName + kManifestSuffix;
    const String pending = pendingFile.empty() ? mName + kUpdatedSuffix : pendingFile;
    bool ok = true;
    if (pendingFile.empty()) {
        // The manifest in force again: its stored file, copied, is the pending one.
        ok = DeleteMetaFile(meta, pending) && meta->HasResource(stored) && ApplyStepAllowed() &&
             meta->CopyFile(stored, pending, nullptr);
    }
    ok = ok && Stage(manifest);
    // The commit.
    ok = ok && ApplyStepAllowed() && meta->RenameFile(pending, stored, nullptr);
    if (!ok) {
        // Nothing committed: the stage and the pending manifest go; the old set stays in force.
        const String stage = GetStagePath();
        if (PathExists(stage))
            RemovePathStep(stage);
        DeleteMetaFile(meta, pending);
        if (!IsReady())
            mpFolder->SetDisabled(true, true, String());
        NetReport(0, "cloud file system \"%s\": the new set could not be put together; the old one stays",
                  mName.c_str());
        return eApplyFailed;
    }
    SyncFolder(PosixFolderPath(meta));
    mManifest = manifest;
    const bool placed = RollForward(manifest);
    mLocalFiles.clear();
    const String data = PosixFolderPath(mpFolder.Get());
    for (const FileInfo* entry : manifest.mFiles) {
        if (IsRegularFile(data + entry->mName))
            mLocalFiles[entry->mName] = entry->mMd5;
    }
    SetState(placed);
    return placed ? eApplyDone : eApplyIncomplete;
}

bool FileSystem::Stage(const Manifest& manifest) {
    const String stage = GetStagePath();
    const String data = PosixFolderPath(mpFolder.Get());
    const String temp = PosixFolderPath(mFolders.mpTemp);
    if (PathExists(stage) && !RemovePathStep(stage))
        return false;
    if (!MakeFolderStep(stage))
        return false;
    // The old set's contents by digest, for entries that take one under another name.
    std::map<String, String> oldByDigest;
    for (const auto& [file, digest] : mLocalFiles) {
        if (IsRegularFile(data + file))
            oldByDigest.emplace(digest, file);
    }
    std::set<String> names;
    for (const FileInfo* entry : manifest.mFiles)
        names.insert(entry->mName);
    // Each file of the new set is a file of its own: a source is linked once, and only when no name
    // of the new set keeps it (a Temp content, an old file the new set drops); else it is copied.
    std::set<String> linked;
    for (const FileInfo* entry : manifest.mFiles) {
        auto local = mLocalFiles.find(entry->mName);
        if (local != mLocalFiles.end() && local->second == entry->mMd5 && IsRegularFile(data + entry->mName))
            continue; // kept where it is
        String source = temp + entry->mMd5;
        bool mayLink = true;
        if (!IsRegularFile(source)) {
            auto old = oldByDigest.find(entry->mMd5);
            QV_GUARD(old != oldByDigest.end(), false, "cloud file system \"%s\": no content %s for \"%s\"",
                     mName.c_str(), entry->mMd5.c_str(), entry->mName.c_str());
            source = data + old->second;
            mayLink = !names.count(old->second);
        }
        mayLink = mayLink && linked.insert(source).second;
        const String target = stage + entry->mName;
        if (!(mayLink ? LinkOrCopyStep(source, target) : CopyStep(source, target)))
            return false;
        chmod(target.c_str(), kSetFileMode);
    }
    SyncFolder(stage);
    return true;
}

bool FileSystem::RollForward(const Manifest& manifest) {
    const String stage = GetStagePath();
    const String data = PosixFolderPath(mpFolder.Get());
    std::set<String> names;
    for (const FileInfo* entry : manifest.mFiles)
        names.insert(entry->mName);
    bool moved = true;
    for (const String& file : ListFolderFiles(stage)) {
        if (!names.count(file))
            continue;
        moved = RenameStep(stage + file, data + file) && moved;
        // rename(2) leaves both names when they are links of one file.
        if (PathExists(stage + file))
            UnlinkStep(stage + file);
        UnloadCachedObject(file);
    }
    SyncFolder(data);
    for (const String& file : ListFolderFiles(data)) {
        if (names.count(file))
            continue;
        UnlinkStep(data + file);
        if (!AtomicFileWriter::IsTempName(file.c_str()))
            UnloadCachedObject(file);
    }
    // Placed contents no longer wait in Temp.
    FileSys_Directory* temp = mFolders.mpTemp;
    for (const auto& chain : manifest.mMd5Index) {
        const String& digest = chain.second->mMd5;
        if (temp->HasResource(digest) && ApplyStepAllowed())
            temp->DeleteFile(digest);
    }
    // A stage that still holds a file is left for the next start to finish.
    if (moved)
        RemovePathStep(stage);
    Reindex();
    bool complete = moved;
    for (const FileInfo* entry : manifest.mFiles)
        complete = complete && IsRegularFile(data + entry->mName);
    return complete;
}

void FileSystem::Recover() {
    FileSys_Directory* meta = mFolders.mpMeta;
    if (!mpFolder || !meta || !mFolders.mpTemp || !mFolders.mpStage)
        return;
    FileSystemLock lock;
    const String stage = GetStagePath();
    const String pending = mName + kUpdatedSuffix;
    if (PathExists(stage)) {
        // The pending manifest is renamed away by the commit: while it is there, nothing committed.
        Manifest committed;
        const bool rollForward =
            !PathExists(PosixFolderPath(meta) + pending) && committed.LoadFromFile(meta, mName + kManifestSuffix);
        if (rollForward) {
            NetReport(3, "cloud file system \"%s\": finishing an interrupted apply", mName.c_str());
            RollForward(committed);
        } else {
            NetReport(3, "cloud file system \"%s\": dropping an apply that never committed", mName.c_str());
            RemovePathStep(stage);
        }
    }
    // What a killed refresh left of its manifest, and what killed writes left in the folder.
    DeleteMetaFile(meta, pending);
    DeleteMetaFile(meta, pending + ".part");
    const String data = PosixFolderPath(mpFolder.Get());
    for (const String& file : ListFolderFiles(data)) {
        if (AtomicFileWriter::IsTempName(file.c_str()))
            UnlinkStep(data + file);
    }
    Reindex();
}

} // namespace SyncFs
