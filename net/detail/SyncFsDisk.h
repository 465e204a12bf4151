#pragma once
// The disk steps of a cloud file system's apply and recovery, on POSIX paths (folders end with '/').
// They go around the device folders' indexes, which keep case-folded names: an apply deletes and
// replaces names byte for byte, then the folder is indexed again. Each change counts one step of the
// tests' stop (SetApplyStopStepForTests): once the stop is reached every later change is skipped and
// answers false, as nothing runs after a kill; the tests' fault (SetApplyFailStepForTests) skips one
// change and lets the later ones run, as a failed write or unlink would. Every change made and every
// flush is told to the tests' recorder (SetDiskEventRecorderForTests).
#include "core/String.h"

#include <vector>

class FileSys_Directory;

namespace SyncFs {

// The folder's path with '/' separators, ending with '/'.
String PosixFolderPath(const FileSys_Directory* folder);
// The names of everything in a folder that is not a sub-folder (hidden names included), sorted.
std::vector<String> ListFolderFiles(const String& folderPath);
// Whether something stands at the path (a link is not followed).
bool PathExists(const String& path);
bool IsRegularFile(const String& path);
// A regular file that no other name links to.
bool IsSoleName(const String& path);
// Removes whatever stands at the path: a file, a link, or a folder with everything in it (not a
// step: for what stands in a download's way).
bool RemovePath(const String& path);

// Counts one step of a change to `path` (a rename's target); false once the tests' stop is reached (the
// change must then not be made). For changes made through a folder object.
bool ApplyStepAllowed(const String& path);

// Disk changes (each one step).
bool MakeFolderStep(const String& path);
// A hard link of `from` at `to`, its data flushed to the disk; a copy (written whole and flushed, then
// renamed into place) where links fail. False when any of it fails.
bool LinkOrCopyStep(const String& from, const String& to);
// A copy of `from` at `to`, written whole and flushed, then renamed into place.
bool CopyStep(const String& from, const String& to);
// rename(2): replaces what stands at `to`.
bool RenameStep(const String& from, const String& to);
bool UnlinkStep(const String& path);
// RemovePath with each unlink and rmdir a step.
bool RemovePathStep(const String& path);
// `text` written whole at `path`: a temporary file beside it, flushed and renamed into place, the
// folder flushed.
bool WriteFileStep(const String& path, const String& text);
// The first `maxBytes` bytes of a file at most; "" when it cannot be read.
String ReadFileStart(const String& path, size_t maxBytes);
// Flush a file's data, or a folder's entries, to the disk (not steps: they change nothing). False when
// it cannot be opened or the flush fails.
bool SyncFileData(const String& path);
bool SyncFolder(const String& path);

} // namespace SyncFs
