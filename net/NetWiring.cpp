#include "net/NetWiring.h"

#include "engine/NetServices.h"
#include "net/HttpClient.h"
#include "net/HttpScriptRequest.h"
#include "net/QVGMail.h"
#include "net/Url.h"
#include "net/SyncFsManager.h"

#include <atomic>
#include <memory>
#include <optional>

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
        // The manager lives from here to the engine's shutdown, in place: no heap block for it.
        if (!mCloud)
            mCloud.emplace();
        mCloud->Initialize();
    }
    void CloudMountBootFileSystems(const String& projectName) override {
        if (mCloud)
            mCloud->LoadOnBoot(projectName);
    }
    void CloudUpdate() override {
        if (mCloud)
            mCloud->Update();
    }
    void CloudShutdown() override {
        if (mCloud)
            mCloud->Shutdown(true);
        mCloud.reset();
    }
    bool CloudAreAllLoadedValid() override { return !mCloud || mCloud->AreLoadedReady(true); }
    bool CloudIsFileSystemValid(const String& name) override { return mCloud && mCloud->IsReady(name, true); }
    bool CloudIsInvalidFileSystemFolder(const String& path) override {
        return mCloud && mCloud->IsInvalidFileSystemFolder(path);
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
    std::optional<SyncFs::Manager> mCloud;
};

NetFolderServices gNetServices;

} // namespace

void InstallNetFolder() { NetServices::Install(&gNetServices); }
