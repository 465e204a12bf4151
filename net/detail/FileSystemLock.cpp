/*
 * Locks the file system's mutex, or sStandIn without one, and remembers which to unlock.
 */
#include "net/detail/FileSystemLock.h"

#include "meta/resource/FileSysBase.h"

namespace {

Mutex sStandIn;

} // namespace

FileSystemLock::FileSystemLock() {
    FileSysBase* fileSystem = FileSysBase::Get();
    mpMutex = fileSystem ? &fileSystem->GetMutex() : &sStandIn;
    mpMutex->Lock();
}
