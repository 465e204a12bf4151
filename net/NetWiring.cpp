#include "net/NetWiring.h"

#include "engine/NetServices.h"
#include "net/HttpClient.h"
#include "net/HttpScriptRequest.h"
#include "net/QVGMail.h"
#include "net/SyncFsManager.h"

#include <atomic>

namespace {

constexpr long kReachabilityTimeoutSeconds = 20;

// One probe request at a time; later ones are dropped while it runs.
std::atomic<bool> sbReachabilityInFlight{false};

void OnReachabilityDone() { sbReachabilityInFlight.store(false, std::memory_order_release); }

class NetFolderServices final : public NetServices {
public:
    void HttpGlobalInitialize() override {
        HttpClient::GlobalInit();
        sbReachabilityInFlight.store(false, std::memory_order_release);
    }
    void HttpGlobalShutdown() override {
        // The pool has stopped: what it never ran is freed here.
        FreeUnrunHttpRequests();
        HttpClient::GlobalShutdown();
    }
    void CloudCreateFolders() override { SyncFs::Manager::Get().Initialize(); }
    void CloudMountBootFileSystems(const String& projectName) override {
        SyncFs::Manager::Get().LoadOnBoot(projectName);
    }
    void CloudUpdate() override { SyncFs::Manager::Get().Update(); }
    void CloudShutdown() override { SyncFs::Manager::Get().Shutdown(true); }
    bool CloudAreAllLoadedValid() override { return SyncFs::Manager::Get().AreLoadedReady(true); }
    bool CloudIsFileSystemValid(const String& name) override { return SyncFs::Manager::Get().IsReady(name, true); }
    FileSys_Directory* CloudGetRootFolder() override { return SyncFs::Manager::Get().GetDataFolder(); }
    void ShutdownMail() override { (void)QVGMail::GetInstance(); }
    void SendReachabilityRequest(const String& url) override {
        if (!HttpClient::IsHttpUrl(url) || sbReachabilityInFlight.exchange(true, std::memory_order_acq_rel))
            return;
        auto* request = new HttpScriptRequest();
        request->mUrl = url;
        request->mpHeaders = std::make_unique<HttpHeaderList>(); // no header lines of the engine's
        request->mTimeoutSeconds = kReachabilityTimeoutSeconds;
        request->mpOnDone = &OnReachabilityDone;
        if (!PostHttpRequest(request))
            OnReachabilityDone();
    }
};

NetFolderServices gNetServices;

} // namespace

void InstallNetFolder() { NetServices::Install(&gNetServices); }
