#pragma once
// One request of the script HTTP functions, run on the default thread pool's worker. An asynchronous
// request is its own record, posted with PostHttpRequest and freed by the job that serves it; when
// its callback is named, the job hands the response text to that script function as a deferred call.
// Requests the pool dropped unrun at shutdown are freed by FreeUnrunHttpRequests.
#include "core/StdUniquePtr.h"
#include "core/String.h"
#include "net/HttpClient.h"

struct HttpScriptRequest {
    String mUrl;
    int32_t mMethod = HttpClient::kMethodGet;
    String mBody;
    String mResponse;
    // Null: the client's default lines; else exactly these.
    std::unique_ptr<HttpHeaderList> mpHeaders;
    String mCallback;
    long mTimeoutSeconds = 0; // 0: the client's limit
    // Called on the worker once the request is served (before it is freed).
    void (*mpOnDone)() = nullptr;

    // Makes a client and fetches; the response is the body, or "" on failure (the last error tells).
    void Perform();
};

// Takes the request. False (and the request freed) when no pool takes the job.
bool PostHttpRequest(HttpScriptRequest* request);
// Frees the posted requests no worker ran (after the pool stopped). Engine shutdown.
void FreeUnrunHttpRequests();
int32_t GetPendingHttpRequestCount();
