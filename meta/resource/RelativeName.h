#pragma once

class String;

// The rule for names joined to a folder path (write and append opens, copy and rename targets,
// deletes, access calls, new sub-folders): after '\' becomes '/', the name must be non-empty, hold
// no NUL, not start with '/', and have no empty part and no ".." part, so the joined path stays
// inside the folder. On success `normalized` holds the name with '/' separators; a refusal makes a
// level-0 "FileSystem" console line naming the operation and the name.
bool NormalizeRelativeName(const String& name, String& normalized, const char* operation);
