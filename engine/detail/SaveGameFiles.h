#pragma once
// What the save-game sources share: the name rule for save and image names, and the busy mark.
#include "core/String.h"

// The file part of a name from a script or a request (the text after the last '\', else the last
// '/'), passed through the name rule and given the extension. False, with a level-0 "FileSystem"
// line naming the operation and the name, for a name that breaks the rule or has no file part.
bool MakeSaveGameFileName(const String& name, const char* extension, String& out, const char* operation);

// Marks the engine busy for its lifetime.
class SaveGameBusyScope {
public:
    SaveGameBusyScope();
    ~SaveGameBusyScope();
    SaveGameBusyScope(const SaveGameBusyScope&) = delete;
    SaveGameBusyScope& operator=(const SaveGameBusyScope&) = delete;
};
