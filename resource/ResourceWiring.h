#pragma once

// Installs what the resource folder provides to the folders it is made of: the kinds of directory
// that folders mount from their files (archives, zip files). Idempotent.
void InstallResourceFolder();
