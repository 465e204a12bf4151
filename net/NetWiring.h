#pragma once

// Installs what the networking folder provides to the folders listed before it (NetServices: the HTTP
// layer's start and end, the cloud file systems' folders, boot loading, frame step and shutdown, the
// cloud checks, the mail store's end and the reachability probe's request). Idempotent.
void InstallNetFolder();
