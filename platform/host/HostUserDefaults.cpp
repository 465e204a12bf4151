/*
 * Caches one JSON object together with the path it was loaded from. Find, Set, Remove and
 * Synchronize all reach it through Root, which works out the current path first and reloads when
 * it differs, so a change of user folder drops whatever was not synchronised.
 */
#include "platform/host/HostUserDefaults.h"

#include "platform/host/HostDevice.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

struct Defaults {
    bool mbLoaded = false;
    std::string mPath; // the file they were loaded from
    HostJsonValue mRoot = HostJsonValue::Object();
};

Defaults gDefaults;

std::string PathInForce() {
    const String& user = GetHostFolders().mUserPath;
    if (user.empty())
        return std::string();
    std::string path(user.c_str());
    // "/u" and "/u/" both give "/u/defaults.json". Calling back() is valid because an empty folder
    // has already returned.
    if (path.back() != '/')
        path += '/';
    return path + "defaults.json";
}

// A missing file is an empty start; a damaged one (or one that is not an object) goes aside.
void Load(const std::string& path) {
    gDefaults = Defaults();
    // Set before anything is read, so a missing or damaged file is not tried again at each access.
    gDefaults.mbLoaded = true;
    gDefaults.mPath = path;
    if (path.empty())
        return;
    HostJsonValue root;
    std::string error;
    if (ReadHostJsonFile(path, root, error)) {
        if (root.IsObject()) {
            gDefaults.mRoot = std::move(root);
            return;
        }
        error = "not an object";
    } else if (error == "missing") {
        return;
    }
    // Moved away so that the next synchronisation does not write over the damaged content. The
    // defaults start empty even if the rename fails.
    const std::string aside = path + ".bad";
    if (std::rename(path.c_str(), aside.c_str()) != 0)
        HostLogLine("user defaults \"%s\": %s; not moved aside: %s", path.c_str(), error.c_str(), std::strerror(errno));
    else
        HostLogLine("user defaults \"%s\": %s; moved to \"%s\", starting empty", path.c_str(), error.c_str(),
                    aside.c_str());
}

HostJsonValue& Root() {
    const std::string path = PathInForce();
    if (!gDefaults.mbLoaded || gDefaults.mPath != path)
        Load(path);
    return gDefaults.mRoot;
}

} // namespace

const HostJsonValue* HostUserDefaultsFind(const char* key) { return key ? Root().Find(key) : nullptr; }

void HostUserDefaultsSet(const std::string& key, HostJsonValue value) { Root().Set(key, std::move(value)); }

void HostUserDefaultsRemove(const char* key) {
    if (key)
        Root().Remove(key);
}

bool HostUserDefaultsSynchronize() {
    // Root has to run before mPath is tested, since it may load and so change the path.
    const HostJsonValue& root = Root();
    if (gDefaults.mPath.empty())
        return false;
    if (!WriteHostJsonFile(gDefaults.mPath, root)) {
        HostLogLine("user defaults \"%s\": not written", gDefaults.mPath.c_str());
        return false;
    }
    return true;
}

std::string HostUserDefaultsPath() { return PathInForce(); }

void ResetHostUserDefaultsForTests() { gDefaults = Defaults(); }
