#pragma once
#include "core/ServiceGroup.h"

class String;

// What the engine asks of networking, mail and cloud saves. Least behaviour: no cloud (everything
// loaded counts as valid), no transfers. Main thread only.
class NetServices : public ServiceGroup<NetServices> {
public:
    static constexpr const char* kGroupName = "NetServices";
    static constexpr const char* kProvider = "net";

    virtual void HttpGlobalInitialize() {}
    virtual void HttpGlobalShutdown() {}
    virtual void CloudCreateFolders() {}
    // Mounts the boot file systems whose names begin with the project name.
    virtual void CloudMountBootFileSystems(const String& projectName) {}
    virtual void CloudUpdate() {}
    virtual void CloudShutdown() {}
    virtual bool CloudAreAllLoadedValid() { return true; }
    virtual bool CloudIsFileSystemValid(const String& name) { return true; }
    // Whether `path` is a cloud file system's folder whose files do not match its stored manifest.
    virtual bool CloudIsInvalidFileSystemFolder(const String& path) { return false; }
    virtual void ShutdownMail() {}
    // One HTTP request whose answer nobody reads (the platform's reachability probe); the least
    // sends none.
    virtual void SendReachabilityRequest(const String& url) {}
};
