#pragma once
// The application's user defaults: one JSON object of named values, kept in
// <user folder>/defaults.json. Loaded on first use from the user folder in force (GetHostFolders); a
// damaged file is logged, moved aside as "defaults.json.bad" and the defaults start empty. Without a
// user folder they live in memory only. Synchronize writes the whole object (mode 0600, through a
// temporary file and a rename). Main thread only.
#include "platform/host/HostJson.h"

#include <string>

// The value of `key`; null when there is none.
const HostJsonValue* HostUserDefaultsFind(const char* key);
// Replaces or adds the value of `key` (in memory until the next synchronisation).
void HostUserDefaultsSet(const std::string& key, HostJsonValue value);
void HostUserDefaultsRemove(const char* key);
// Writes the defaults; false when there is no user folder or the write failed (the old file stays).
bool HostUserDefaultsSynchronize();
// The file in use ("" without a user folder).
std::string HostUserDefaultsPath();
// Forgets the defaults in memory; the next use loads them again. Tests only.
void ResetHostUserDefaultsForTests();
