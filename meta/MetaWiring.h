#pragma once

// Installs what the reflection layer provides to core (MetaServices: the console line's
// description, container key texts) and the kinds of directory that folders mount from their files
// (archives, zip files). Idempotent. The wiring list calls it; type registration and the first
// keyed-container description call it too, since core's containers and console need it wherever
// descriptions exist.
void InstallMetaFolder();
