/*
 * Answers what the engine asks of its device on Linux: folders, processor count, system version
 * and device facts. Folders and facts each live in one file-wide record; the folder paths stay
 * empty until SetHostFolders, while the facts are gathered at the first request unless set before.
 * Neither record is locked, so they should be set before other threads read them.
 */
#include "platform/host/HostDevice.h"

#include <cerrno>
#include <cstdarg>
#include <string>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

HostFolders sFolders;
HostDeviceFacts sFacts;
bool sbFactsMade = false;

String WithSlash(String path) {
    // An empty path means "not set" and must stay empty, as "/" would be the root folder.
    if (!path.empty() && path.back() != '/')
        path += "/";
    return path;
}

String XdgPath(const char* variable, const char* fallback) {
    const char* base = std::getenv(variable);
    // A variable set to nothing counts as unset. XDG_DATA_HOME=/data gives /data/qvgame/; without
    // it, HOME=/home/me gives /home/me/.local/share/qvgame/. With neither, the answer is empty.
    if (base && base[0])
        return WithSlash(String(base)) + "qvgame/";
    const char* home = std::getenv("HOME");
    if (!home || !home[0])
        return String();
    return WithSlash(String(home)) + fallback + "qvgame/";
}

String MadeFolder(const String& path) {
    // The path is answered even when the folder could not be made.
    if (!path.empty())
        HostMakeFolders(path);
    return path;
}

const char* FatalMeaning(int32_t code) {
    switch (code) {
    case 1:
        return "the render device did not start";
    case 2:
        return "the sound system did not start";
    case 3:
        return "no game data folder";
    default:
        return "unknown failure";
    }
}

} // namespace

void SetHostFolders(const HostFolders& folders) {
    sFolders.mPackPath = WithSlash(folders.mPackPath);
    sFolders.mProjectPath = WithSlash(folders.mProjectPath);
    sFolders.mUserPath = WithSlash(folders.mUserPath);
    sFolders.mCachePath = WithSlash(folders.mCachePath);
}

const HostFolders& GetHostFolders() { return sFolders; }

String HostDefaultUserPath() { return XdgPath("XDG_DATA_HOME", ".local/share/"); }
String HostDefaultCachePath() { return XdgPath("XDG_CACHE_HOME", ".cache/"); }

String HostGetDocumentsPath() { return MadeFolder(sFolders.mUserPath); }
String HostGetCachesPath() { return MadeFolder(sFolders.mCachePath); }
String HostGetPackPath() { return sFolders.mPackPath; }
String HostGetProjectPath() { return sFolders.mProjectPath; }

String HostGetBundleResourcePath() {
    String path = sFolders.mPackPath;
    // Trailing slashes go first so that rfind finds the parent: "/games/pack/" gives "/games/". A
    // bare "pack/" or "/" gives an empty string.
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    const size_t slash = path.rfind('/');
    if (slash == String::npos)
        return String();
    return String(path.c_str(), slash + 1);
}

int32_t HostGetProcessorCount() {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf answers -1 on failure, which becomes 1 here.
    return count < 1 ? 1 : (count > 1024 ? 1024 : int32_t(count));
}

String HostGetOsVersionString() {
    struct utsname name;
    if (uname(&name) != 0)
        return String("Linux");
    return String("Linux ") + name.release;
}

void HostShowFatalError(int32_t code) {
    std::fprintf(stderr, "qvgame: fatal error %d: %s\n", code, FatalMeaning(code));
}

bool HostIsFolder(const String& path) {
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool HostMakeFolders(const String& path) {
    if (path.empty())
        return false;
    std::string partial;
    for (size_t i = 0; i <= path.size(); ++i) {
        // Each '/' and the end of the path close one prefix: "/a/b" makes "/a", then "/a/b". The
        // leading slash is skipped, as its prefix would be empty.
        if (i == path.size() || (path[i] == '/' && i > 0)) {
            partial.assign(path.c_str(), i);
            if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
                return false;
        }
    }
    // EEXIST is also given for a plain file, so the final check decides whether a folder really
    // stands there.
    return HostIsFolder(path);
}

HostDeviceFacts MakeDefaultHostDeviceFacts() {
    HostDeviceFacts facts;
    facts.mModel = "Linux";
    facts.mSystemName = "Linux";
    char host[256] = {};
    // One byte is held back because gethostname may leave a cut name without its ending zero.
    if (gethostname(host, sizeof(host) - 1) == 0)
        facts.mDeviceName = host;
    struct utsname name;
    if (uname(&name) == 0) {
        facts.mMachine = name.machine;
        facts.mSystemVersion = name.release;
    }
    return facts;
}

const HostDeviceFacts& GetHostDeviceFacts() {
    if (!sbFactsMade) {
        sFacts = MakeDefaultHostDeviceFacts();
        sbFactsMade = true;
    }
    // Callers get a reference to the shared record, so a later SetHostDeviceFacts changes what
    // they see.
    return sFacts;
}

void SetHostDeviceFacts(const HostDeviceFacts& facts) {
    sFacts = facts;
    sbFactsMade = true;
}

void ResetHostDeviceFacts() { sbFactsMade = false; }

bool HostMarkExcludedFromBackup(const char* path) {
    const unsigned char value = 1;
    // Flag 0 creates or replaces the attribute, so marking twice works; a file system without user
    // attributes gives false.
    return path && path[0] && setxattr(path, "user.com.apple.MobileBackup", &value, 1, 0) == 0;
}

void HostLogLine(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 1023 characters.
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    std::fprintf(stderr, "qvgame: %s\n", line);
}
