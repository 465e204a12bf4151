#pragma once
#include <vector>

class FileSysBase;
class FileSys_Directory;
class String;

// The engine start's folder steps. Each puts a folder that the platform gave into its place in the
// search list; the caller owns the folder (the engine's directory list). Run in this order, with
// other start-up work between them:
//   MountPlatformLocation, MountUserLocation, MountHomeLocation, MountProjectLocation
// they give the search order "Localized/" alone, home with its children, user, platform, project.

// Front of the search list, slot 4, recorded as current without changing the process directory.
void MountPlatformLocation(FileSysBase& fileSys, FileSys_Directory& platform);
// Front of the search list, slot 0; the archives inside it are mounted as its children.
void MountUserLocation(FileSysBase& fileSys, FileSys_Directory& user);
// Slot 2, front of the search list, made current; then the global archives of home when
// `bGlobalArchives`, the "Localized/" folder isolated, and home's own archives mounted. Answers the
// folder of global archives it made (the caller owns it), or null.
FileSys_Directory* MountHomeLocation(FileSysBase& fileSys, FileSys_Directory& home, bool bGlobalArchives);
// Slot 1, back of the search list.
void MountProjectLocation(FileSysBase& fileSys, FileSys_Directory& project);

// Keeps the language and localisation folders out of every lookup until the preferences open them:
// the folder "Localized/" below `homePath` is disabled with everything under it, enabled alone again
// and put at the front of the search list. Nothing happens when there is no such folder.
void IsolateLocalizedFolder(FileSysBase& fileSys, const String& homePath);

// Engine shutdown: deletes the listed directories, newest first, and empties the list.
void DeleteOwnedDirectories(std::vector<FileSys_Directory*>& ownedDirectories);
