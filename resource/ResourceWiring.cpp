/*
 * Registers the archive and zip directory kinds that folders can mount.
 */
#include "resource/ResourceWiring.h"

#include "resource/DirectoryZip.h"
#include "resource/QVArchive.h"

void InstallResourceFolder() {
    QVArchive::RegisterMountableKind();
    DirectoryZip::RegisterMountableKind();
}
