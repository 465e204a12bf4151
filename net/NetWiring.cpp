#include "net/NetWiring.h"

#include "engine/NetServices.h"
#include "net/HttpClient.h"
#include "net/HttpScriptRequest.h"
#include "net/QVGMail.h"
#include "net/Url.h"
#include "net/SyncFsManager.h"

#include <atomic>
#include <memory>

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
    void CloudCreateFolders() override {
        // The manager lives from here to the engine's shutdown.
        if (!mpCloud)
            mpCloud = std::make_unique<SyncFs::Manager>();
        mpCloud->Initialize();
    }
    void CloudMountBootFileSystems(const String& projectName) override {
        if (mpCloud)
            mpCloud->LoadOnBoot(projectName);
    }
    void CloudUpdate() override {
        if (mpCloud)
            mpCloud->Update();
    }
    void CloudShutdown() override {
        if (mpCloud)
            mpCloud->Shutdown(true);
        mpCloud.reset();
    }
    bool CloudAreAllLoadedValid() override { return !mpCloud || mpCloud->AreLoadedReady(true); }
    bool CloudIsFileSystemValid(const String& name) override { return mpCloud && mpCloud->IsReady(name, true); }
    bool CloudIsInvalidFileSystemFolder(const String& path) override {
        return mpCloud && mpCloud->IsInvalidFileSystemFolder(path);
    }
    void ShutdownMail() override { (void)QVGMail::GetInstance(); }
    void SendReachabilityRequest(const String& url) override {
        if (!IsHttpUrl(url) || sbReachabilityInFlight.exchange(true, std::memory_order_acq_rel))
            return;
        auto* request = new HttpScriptRequest();
        request->mUrl = url;
        request->mpHeaders = std::make_unique<HttpHeaderList>(); // no header lines of the engine's
        request->mTimeoutSeconds = kReachabilityTimeoutSeconds;
        request->mpOnDone = &OnReachabilityDone;
        if (!PostHttpRequest(request))
            OnReachabilityDone();
    }

private:
    std::unique_ptr<SyncFs::Manager> mpCloud;
};

NetFolderServices gNetServices;

} // namespace

void InstallNetFolder() { NetServices::Install(&gNetServices); }
