/*
 * Runs script HTTP requests on the default thread pool and hands each response on. PostHttpRequest
 * records the request in a mutex-guarded pending set, then posts it; ServeRequest fetches, queues
 * the script callback, calls the done hook, and takes the request off the set before freeing it.
 * Whatever is still in the set at shutdown is freed by FreeUnrunHttpRequests, so that must run
 * after the workers have stopped.
 */
#include "net/HttpScriptRequest.h"

#include "meta/IntrinsicTypes.h"
#include "core/Mutex.h"
#include "core/ThreadPool_Default.h"
#include "script/DeferredLuaCall.h"
#include "script/DeferredLuaCallQueue.h"

#include <set>

namespace {

Mutex sPendingMutex;
std::set<HttpScriptRequest*>& Pending() {
    static std::set<HttpScriptRequest*> sPending;
    return sPending;
}

void ServeRequest(void* user) {
    auto* request = static_cast<HttpScriptRequest*>(user);
    request->Perform();
    if (!request->mCallback.empty()) {
        auto* call = new DeferredLuaCall(request->mCallback);
        if (call->AddArgument(request->mResponse))
            DeferredLuaCallQueue::Push(call);
        else
            delete call;
    }
    if (request->mpOnDone)
        request->mpOnDone();
    {
        MutexLock lock(sPendingMutex);
        Pending().erase(request);
    }
    delete request;
}

} // namespace

void HttpScriptRequest::Perform() {
    HttpClient client;
    client.SetTimeout(mTimeoutSeconds);
    // Only methods other than GET pass the body on; for GET a filled mBody is ignored.
    mResponse =
        client.FetchString(mUrl, mMethod, mMethod == HttpClient::kMethodGet ? nullptr : &mBody, mpHeaders.get());
}

bool PostHttpRequest(HttpScriptRequest* request) {
    ThreadPool_Default* pool = ThreadPool_Default::Get();
    {
        // Recorded before posting, because a worker may serve and free the request before PostJob
        // even returns.
        MutexLock lock(sPendingMutex);
        Pending().insert(request);
    }
    if (pool && pool->PostJob(&ServeRequest, request))
        return true;
    {
        MutexLock lock(sPendingMutex);
        Pending().erase(request);
    }
    delete request;
    return false;
}

void FreeUnrunHttpRequests() {
    std::set<HttpScriptRequest*> unrun;
    {
        MutexLock lock(sPendingMutex);
        unrun.swap(Pending());
    }
    for (HttpScriptRequest* request : unrun)
        delete request;
}

int32_t GetPendingHttpRequestCount() {
    MutexLock lock(sPendingMutex);
    return int32_t(Pending().size());
}
