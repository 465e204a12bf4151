#pragma once

// Installs what the reflection layer provides to core (MetaServices: the console line's
// description, container key texts). Idempotent. The wiring list calls it; type registration and
// the first keyed-container description call it too, since core's containers and console need it
// wherever descriptions exist.
void InstallMetaFolder();
