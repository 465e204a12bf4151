#pragma once
#include <vector>

class FileSys_Directory;
class PlatformFolders;

// The engine start's set-up of the search order (FileSysBase must exist):
//   platform folder (front, slot 4, recorded current), user (front, slot 0, archives mounted),
//   home (slot 2, front, made current; global archives when the platform runs from pack; its
//   "Localized/" sub-folder disabled with its children, enabled alone and put at the front; then its
//   archives mounted), project (slot 1, back).
// Result: "Localized/" alone, home with its children, user, platform, project. The directories made
// are appended to `ownedDirectories` (the engine's directory list). False when there is no home
// folder: the platform's fatal error 3 is shown and the rest is still set up.
bool SetUpResourceLocations(PlatformFolders& platform, std::vector<FileSys_Directory*>& ownedDirectories);

// Engine shutdown: deletes the listed directories, newest first, and empties the list.
void DeleteOwnedDirectories(std::vector<FileSys_Directory*>& ownedDirectories);
