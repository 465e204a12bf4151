/*
 * Keeps a non-owning pointer to the installed platform folders and supplies the default
 * fatal-error notice, which prints and returns.
 */
#include "resource/PlatformFolders.h"

#include <cstdio>

namespace {

PlatformFolders* spFolders = nullptr;

} // namespace

void PlatformFolders::ShowFatalError(int32_t code) {
    std::fprintf(stderr, "fatal error %d\n", int(code));
}

PlatformFolders* GetPlatformFolders() {
    return spFolders;
}

void SetPlatformFolders(PlatformFolders* folders) {
    spFolders = folders;
}
