// Replacing a cloud file system's set as a whole, and a start's recovery of a replacement a kill or a
// failed step interrupted (the protocol is in SyncFsFileSystem.h). The commit point is the rename of
// the pending manifest over Meta/<name>.json: before it the old set is untouched, after it the stage
// is complete and on the disk, and only renames into the folder and deletions remain, which the next
// apply or start repeats until done. The stage names the manifest it was put together for, so a
// committed stage is told from any other by the manifest in force alone, whatever else a failure left
// in Meta.
#include "net/SyncFsFileSystem.h"

#include "core/Assert.h"
#include "core/ConsoleGuards.h"
#include "core/Thread.h"
#include "meta/resource/AtomicFileWriter.h"
#include "meta/resource/FileSys_Directory.h"
#include "net/NetConsole.h"
#include "net/SyncFsNames.h"
#include "net/detail/FileSystemLock.h"
#include "net/detail/SyncFsDisk.h"

#include <map>
#include <set>
#include <sys/stat.h>

namespace SyncFs {

namespace {

// Owner read and write, as the set's files are kept.
constexpr mode_t kSetFileMode = 0600;
// The stage's marker: the MD5 text of the manifest file the stage was put together for, written once
// every file is in. The colon keeps it apart from every entry name (the name rule refuses ':').
constexpr const char* kStageMarker = ":manifest";
constexpr size_t kMd5TextBytes = 32;

bool DeleteMetaFile(FileSys_Directory* meta, const String& name) {
    return !meta->HasResource(name) || (ApplyStepAllowed(PosixFolderPath(meta) + name) && meta->DeleteFile(name));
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
    // Only a fetched manifest is applied: the one in force never waits in Meta/<name>.updated.json.
    if (chosen != &request)
        return false;
    FileSystemLock lock;
    const bool any = mManifest.mbValid || request.mTotal != 0 || request.GetEntryCount() > 0;
    const ApplyResult result = Apply(request);
    adopted = result != eApplyFailed;
    return result == eApplyDone && any;
}

FileSystem::ApplyResult FileSystem::Apply(const Manifest& manifest) {
    QV_ASSERT(IsMainThread());
    if (&manifest == &mManifest) {
        const Manifest inForce(mManifest);
        return Apply(inForce);
    }
    FileSys_Directory* meta = mFolders.mpMeta;
    if (!mpFolder || !meta || !mFolders.mpTemp || !mFolders.mpStage)
        return eApplyFailed;
    FileSystemLock lock;
    // Enabled so that its files can be listed and their cached objects dropped.
    mpFolder->SetDisabled(false, true, String());
    UnloadCachedObjects();
    const String stored = mName + kManifestSuffix;
    const String pending = mName + kUpdatedSuffix;
    if (!FinishCommittedStage()) {
        DeleteMetaFile(meta, pending);
        NetReport(0, "cloud file system \"%s\": the set in force could not be finished; the new one is not applied",
                  mName.c_str());
        return eApplyFailed;
    }
    // The rename keeps the bytes: the pending file's digest is the committed manifest's.
    const String digest = Md5OfFile(meta, pending);
    bool ok = !digest.empty() && Stage(manifest, digest);
    // The commit, once the manifest it puts in force is on the disk with the whole stage.
    ok = ok && SyncFileData(PosixFolderPath(meta) + pending);
    ok = ok && ApplyStepAllowed(PosixFolderPath(meta) + stored) && meta->RenameFile(pending, stored, nullptr);
    if (!ok) {
        // Nothing committed: the stage goes, then the pending manifest; the old set stays in force. A
        // stage that cannot be removed keeps the pending manifest, and the next start removes both.
        const bool dropped = DropStage();
        if (dropped)
            DeleteMetaFile(meta, pending);
        if (!IsReady())
            mpFolder->SetDisabled(true, true, String());
        NetReport(0, "cloud file system \"%s\": the new set could not be put together; the old one stays%s",
                  mName.c_str(), dropped ? "" : " (its stage is left for the next start)");
        return eApplyFailed;
    }
    SyncFolder(PosixFolderPath(meta));
    mManifest = manifest;
    const bool whole = RollForward(manifest);
    SetStateAfterApply(whole);
    return whole ? eApplyDone : eApplyIncomplete;
}

void FileSystem::SetStateAfterApply(bool whole) {
    SetState(whole);
    // Out of every search, even when it was not ready before the apply enabled it.
    if (!whole)
        mpFolder->SetDisabled(true, true, String());
}

bool FileSystem::FinishCommittedStage() {
    if (!PathExists(GetStagePath()) || !mManifest.mbValid || !IsStageOfManifestInForce())
        return true;
    NetReport(3, "cloud file system \"%s\": finishing an interrupted apply", mName.c_str());
    const bool whole = RollForward(mManifest);
    SetStateAfterApply(whole);
    return whole;
}

bool FileSystem::DropStage() {
    const String stage = GetStagePath();
    if (!PathExists(stage))
        return true;
    // The marker first: a stage removed only in part is never taken for a complete one.
    const String marker = stage + kStageMarker;
    return (!PathExists(marker) || UnlinkStep(marker)) && RemovePathStep(stage);
}

bool FileSystem::IsStageOfManifestInForce() const {
    const String marker = ReadFileStart(GetStagePath() + kStageMarker, kMd5TextBytes + 1);
    return IsMd5Text(marker) && marker == Md5OfFile(mFolders.mpMeta, mName + kManifestSuffix);
}

bool FileSystem::Stage(const Manifest& manifest, const String& manifestDigest) {
    const String stage = GetStagePath();
    const String data = PosixFolderPath(mpFolder.Get());
    const String temp = PosixFolderPath(mFolders.mpTemp);
    // Whatever an earlier apply left (a committed set was finished first): the new set is put together
    // from Temp and the folder alone.
    if (!DropStage())
        return false;
    if (!MakeFolderStep(stage) || !SyncFolder(PosixFolderPath(mFolders.mpStage)))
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
    // Each file of the new set is a file of its own: a source is linked only when no name of the new
    // set keeps it (a Temp content, an old file the new set drops) and no other name holds its file
    // (a second entry of one content, a Temp name a failed clean-up left linked); else it is copied.
    // Either way its data is on the disk before the marker.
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
        mayLink = mayLink && IsSoleName(source);
        const String target = stage + entry->mName;
        if (!(mayLink ? LinkOrCopyStep(source, target) : CopyStep(source, target)))
            return false;
        chmod(target.c_str(), kSetFileMode);
    }
    // Last, so that a stage with its marker holds the whole set.
    return WriteFileStep(stage + kStageMarker, manifestDigest) && SyncFolder(stage);
}

bool FileSystem::RollForward(const Manifest& manifest) {
    const String stage = GetStagePath();
    const String data = PosixFolderPath(mpFolder.Get());
    std::map<String, String> digests; // entry name -> its content's digest
    for (const FileInfo* entry : manifest.mFiles)
        digests.emplace(entry->mName, entry->mMd5);
    // Any step that fails leaves the stage, its marker with it, for the next start to repeat the roll
    // forward: `placed` for the folder's own steps, `cleared` for what only shares the set's files (a
    // stage or Temp name still linked to one). The records follow each step that changed a name.
    bool placed = true;
    bool cleared = true;
    for (const String& file : ListFolderFiles(stage)) {
        auto named = digests.find(file);
        if (named == digests.end())
            continue;
        if (RenameStep(stage + file, data + file)) {
            mLocalFiles[file] = named->second;
            // rename(2) leaves both names when they are links of one file.
            if (PathExists(stage + file))
                cleared = UnlinkStep(stage + file) && cleared;
        } else {
            placed = false;
        }
        UnloadCachedObject(file);
    }
    SyncFolder(data);
    for (const String& file : ListFolderFiles(data)) {
        if (digests.count(file))
            continue;
        if (UnlinkStep(data + file))
            mLocalFiles.erase(file);
        else
            placed = false;
        if (!AtomicFileWriter::IsTempName(file.c_str()))
            UnloadCachedObject(file);
    }
    // Placed contents no longer wait in Temp.
    FileSys_Directory* temp = mFolders.mpTemp;
    for (const auto& chain : manifest.mMd5Index) {
        const String& digest = chain.second->mMd5;
        if (temp->HasResource(digest))
            cleared = ApplyStepAllowed(PosixFolderPath(temp) + digest) && temp->DeleteFile(digest) && cleared;
    }
    if (placed && cleared)
        RemovePathStep(stage);
    Reindex();
    // A name whose file was not replaced keeps the content it had: whole only when each holds its own.
    bool whole = placed;
    for (const auto& [name, digest] : digests) {
        auto local = mLocalFiles.find(name);
        whole = whole && local != mLocalFiles.end() && local->second == digest && IsRegularFile(data + name);
    }
    return whole;
}

void FileSystem::Recover() {
    FileSys_Directory* meta = mFolders.mpMeta;
    if (!mpFolder || !meta || !mFolders.mpTemp || !mFolders.mpStage)
        return;
    FileSystemLock lock;
    const String stage = GetStagePath();
    const String pending = mName + kUpdatedSuffix;
    if (PathExists(stage)) {
        // A stage whose marker names the manifest in force holds that manifest's whole set and is
        // finished; any other (one that never committed, one a failure could not remove, one without
        // its marker) is dropped.
        Manifest committed;
        const bool rollForward = IsStageOfManifestInForce() && committed.LoadFromFile(meta, mName + kManifestSuffix);
        if (rollForward) {
            NetReport(3, "cloud file system \"%s\": finishing an interrupted apply", mName.c_str());
            RollForward(committed);
        } else {
            NetReport(3, "cloud file system \"%s\": dropping an apply that never committed", mName.c_str());
            DropStage();
        }
    }
    // What a killed refresh left of its manifest, once no stage is left to settle, and what killed
    // writes left in the folder.
    if (!PathExists(stage))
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
