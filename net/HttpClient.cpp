/*
 * Runs blocking transfers through libcurl: one process-wide easy handle is lent to a client at a
 * time, and other clients make their own. FetchString and FetchFile reset the handle, apply the
 * common options, attach the header lines and receive the reply through callbacks, into memory or
 * into an HttpFileSink. File downloads pass through a redirect loop that checks every hop, and may
 * run a second time from byte 0. The abort flag, the last error and the captured request facts are
 * shared by all clients. Facts must be captured on the main thread before a worker builds default
 * header lines.
 */
#include "net/HttpClient.h"

#include "core/Assert.h"
#include "core/ConsoleCategory.h"
#include "core/Mutex.h"
#include "core/Thread.h"
#include "core/Symbol.h"
#include "engine/GameEngine.h"
#include "engine/Platform.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "net/CloudSettings.h"
#include "net/NetConsole.h"
#include "net/Url.h"
#include "net/detail/HttpFileSink.h"

#include <curl/curl.h>

#include <atomic>
#include <cstring>

namespace {

// Created by GlobalInit and freed by GlobalShutdown; clients only borrow it. sSharedInUse says
// whether it is lent out, and a client may touch the handle only while it holds that flag.
CURL* sSharedHandle = nullptr;
std::atomic_flag sSharedInUse = ATOMIC_FLAG_INIT;
// Read inside the progress callback of running transfers, so it is atomic rather than guarded by a
// mutex. Only GlobalInit sets it back to false.
std::atomic<bool> sbAborting{false};

Mutex sLastErrorMutex;
String sLastError;

// What the header lines say of the device and the player.
struct RequestFacts {
    String mMachineId;
    String mGame;
    String mBuild;
    String mRawPlatform;
    String mLogin;
    String mPassword;
};

// Guards sFacts and sbFactsCaptured together, so a worker can't see the flag set with half-written
// strings.
Mutex sFactsMutex;
RequestFacts sFacts;
bool sbFactsCaptured = false;

// Reads live platform and preference state without any lock, so it must run on the main thread.
// Without a preferences set the game name stays empty.
RequestFacts ReadRequestFacts() {
    RequestFacts facts;
    Platform& platform = GetPlatform();
    facts.mMachineId = platform.GetMachineID();
    facts.mBuild = platform.GetBuildVersion();
    if (PropertySet* prefs = GameEngine::GetPreferencesSet())
        prefs->GetKeyValue(Symbol("Project Name"), facts.mGame, true);
    facts.mGame.ToLower();
    PlatformHardwareInfo info;
    platform.GetHardwareInfo(info);
    facts.mRawPlatform = info.mMachine + ";" + platform.GetOsString();
    platform.GetGlobalData(String("Launcher"), String("login"), facts.mLogin);
    platform.GetGlobalData(String("Launcher"), String("pwd"), facts.mPassword);
    return facts;
}

// Returns a copy, so header building goes on without the lock. The inner scope releases the mutex
// before the platform is queried.
RequestFacts CurrentRequestFacts() {
    {
        MutexLock lock(sFactsMutex);
        if (sbFactsCaptured)
            return sFacts;
    }
    // The platform object and the preferences are main-thread state: a worker's transfer without a
    // capture is a caller's fault, and sends empty facts.
    QV_ASSERT(IsMainThread());
    if (!IsMainThread())
        return RequestFacts();
    // The result isn't stored: until HttpCaptureRequestFacts runs, each call on the main thread
    // reads the platform again.
    return ReadRequestFacts();
}

// The body of a FetchString.
struct StringSink {
    String mBody;
    int64_t mBytes = 0;
};

// libcurl calls this once per received piece. Returning fewer bytes than were offered makes it end
// the transfer with CURLE_WRITE_ERROR, which is how the size limit takes effect.
size_t OnStringData(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<StringSink*>(user);
    const size_t bytes = size * count;
    // The test comes before the append, so the body never grows past the limit. kMaxBodyBytes is
    // 64 << 20 = 67108864: with 67108000 bytes held, a piece of 864 still fits and one of 865 ends
    // the transfer.
    if (sink->mBytes + int64_t(bytes) > HttpClient::kMaxBodyBytes)
        return 0;
    sink->mBody.append(data, bytes);
    sink->mBytes += int64_t(bytes);
    return bytes;
}

// Passes one header line to the sink. When the sink reports too many header bytes, the 0 returned
// here ends the transfer as a write error, just as for an oversized body.
size_t OnHeaderData(char* data, size_t size, size_t count, void* user) {
    const size_t bytes = size * count;
    return static_cast<HttpHeaderSink*>(user)->OnHeaderLine(data, bytes) ? bytes : 0;
}

// Every transfer checks the abort flag at its progress reports (about once a second at least).
struct ProgressState {
    HttpProgressFunction mpFunction = nullptr;
    int64_t mOffset = 0; // resumed bytes already in the file
};

// A non-zero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK. The abort flag is tested
// first, so AbortAll also works for transfers that have no progress function.
int OnTransferProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t) {
    if (sbAborting.load(std::memory_order_acquire))
        return 1;
    auto* state = static_cast<ProgressState*>(user);
    if (!state->mpFunction)
        return 0;
    // libcurl counts only the bytes of this request, so the resumed part is added: with 400 bytes
    // on disk and 100 downloaded, the caller is told 500.
    return state->mpFunction(state->mOffset + int64_t(downloaded)) != 0 ? 1 : 0;
}

// Builds the list for CURLOPT_HTTPHEADER. The caller owns it and must keep it alive during the
// transfer, because libcurl stores the pointer without copying the list. The result is null when
// there is nothing to send, which libcurl takes as no custom headers.
curl_slist* BuildLineList(const String& etag, const HttpHeaderList& lines) {
    curl_slist* list = nullptr;
    if (!etag.empty()) {
        const String line = String("If-None-Match: \"") + etag + "\"";
        list = curl_slist_append(list, line.c_str());
    }
    for (const String& line : lines) {
        // A line with an embedded NUL would be cut by libcurl; with CR or LF it would add lines.
        if (line.find('\0') != String::npos || line.find_first_of("\r\n") != String::npos)
            continue;
        // libcurl drops "Name:" with nothing after it; "Name;" is its way to send the empty value.
        String sent = line;
        // With empty facts, "X-QVG-game: " has its colon at 10 and only blanks from 11 on, so it
        // becomes "X-QVG-game;" and the server still receives the header, with an empty value.
        const size_t colon = sent.find(':');
        if (colon != String::npos && sent.find_first_not_of(" \t", colon + 1) == String::npos)
            sent = sent.substr(0, colon) + ";";
        // curl_slist_append returns null on failure and leaves the old list intact. Assigning that
        // null to the list would leak the lines gathered so far and lose them.
        curl_slist* grown = curl_slist_append(list, sent.c_str());
        if (grown)
            list = grown;
    }
    return list;
}

bool IsSuccessStatus(long code) { return code >= 200 && code <= 299; }
// Also true for 304, the answer to a matching If-None-Match. PerformFollowing therefore needs a
// redirect address as well before it treats a reply as a redirect.
bool IsRedirectStatus(long code) { return code >= 300 && code <= 399; }

// The failures where TLS refused the peer or could not be set up: libcurl's text says why.
bool IsTlsFailure(CURLcode result) {
    switch (result) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return true;
    default:
        return false;
    }
}

// A header line's name, compared without case.
bool HasHeaderName(const String& line, const char* name) {
    // The size test keeps line[length] in range, and the colon test demands the whole name:
    // "Cookie2: a" does not match "Cookie", since position 6 holds '2'.
    const size_t length = std::strlen(name);
    return line.size() > length && line[length] == ':' && String(line.substr(0, length)).EqualsIgnoreCase(String(name));
}

// The lines without credentials: what goes to another origin than the one they were made for.
HttpHeaderList WithoutCredentials(const HttpHeaderList& lines) {
    HttpHeaderList kept;
    for (const String& line : lines) {
        if (!HasHeaderName(line, "Authorization") && !HasHeaderName(line, "Cookie"))
            kept.push_back(line);
    }
    return kept;
}

} // namespace

String HttpGetLastError() {
    MutexLock lock(sLastErrorMutex);
    return sLastError;
}

void HttpSetLastError(const String& text) {
    MutexLock lock(sLastErrorMutex);
    sLastError = text;
}

void HttpCaptureRequestFacts() {
    // The platform is read before the mutex is taken, so workers asking for the facts wait only
    // for the copy below.
    RequestFacts facts = ReadRequestFacts();
    MutexLock lock(sFactsMutex);
    sFacts = facts;
    sbFactsCaptured = true;
}

void HttpForgetRequestFacts() {
    MutexLock lock(sFactsMutex);
    sFacts = RequestFacts();
    sbFactsCaptured = false;
}

// The machine id and the build each fill two lines. No login goes into this list, unlike the
// default one from BuildHttpRequestHeaders.
HttpHeaderList BuildSyncFsHeaderLines() {
    const RequestFacts facts = CurrentRequestFacts();
    HttpHeaderList lines;
    lines.reserve(9); // the lines below: the manager keeps the list for the process
    lines.push_back(String("X-QVG-client: ") + facts.mMachineId);
    lines.push_back(String("X-QVG-platform: ipad"));
    lines.push_back(String("X-QVG-game: ") + facts.mGame);
    lines.push_back(String("X-QVG-build: ") + facts.mBuild);
    lines.push_back(String("X-QVG-applicationVersion: ") + facts.mBuild);
    lines.push_back(String("X-QVG-user: 0"));
    lines.push_back(String("X-QVG-raw-platform: ") + facts.mRawPlatform);
    lines.push_back(String("X-QVG-machineId: ") + facts.mMachineId);
    lines.push_back(String("X-QVG-machineUser: 0"));
    return lines;
}

// ---- HttpHeaderSink --------------------------------------------------------------------------------

bool HttpHeaderSink::OnHeaderLine(const char* line, size_t size) {
    if (size >= 5 && std::memcmp(line, "HTTP/", 5) == 0) {
        // A new reply: what an earlier block (100 Continue, a redirect) said does not hold for it.
        mTarget.clear();
        mStatusLine.assign(line, size);
        mCurrentKey.clear();
        // The byte limit applies to each reply, so the count restarts here instead of adding up
        // over redirects.
        mBytes = size;
        return true;
    }
    mBytes += size;
    if (mBytes > kMaxHeaderBytes)
        return false;
    // The first line of a reply is kept as its status line even when it does not begin with
    // "HTTP/".
    if (mStatusLine.empty()) {
        mStatusLine.assign(line, size);
        return true;
    }
    String value;
    if (size > 0 && (line[0] == ' ' || line[0] == '\t' || line[0] == '\r' || line[0] == '\n')) {
        value.assign(line, size);
    } else {
        const void* colon = std::memchr(line, ':', size);
        // For the 13 bytes of ETag: "abc" with its CR LF, the colon is at 4: the key is "ETag" and
        // the value is the 8 bytes from offset 5, leading space and line end included. GetETag
        // trims those later.
        const size_t keyLength = colon ? size_t(static_cast<const char*>(colon) - line) : size;
        mCurrentKey.assign(line, keyLength);
        if (colon)
            value.assign(line + keyLength + 1, size - keyLength - 1);
    }
    // With no key yet there is nothing to continue, so a blank line directly after the status line
    // is dropped.
    if (!mCurrentKey.empty())
        mTarget[mCurrentKey].append(value);
    return true;
}

// ---- Global state ------------------------------------------------------------------------------------

void HttpClient::GlobalInit() {
    curl_global_init(CURL_GLOBAL_ALL);
    sbAborting.store(false, std::memory_order_release);
    if (sSharedHandle)
        return;
    HttpSetLastError(String());
    sSharedHandle = curl_easy_init();
    sSharedInUse.clear(std::memory_order_release);
}

// No client may still hold the shared handle here, because its mpHandle would point to freed
// memory. The handle is freed before curl_global_cleanup, since easy handles must not outlive
// libcurl's global state.
void HttpClient::GlobalShutdown() {
    if (sSharedHandle) {
        curl_easy_cleanup(sSharedHandle);
        sSharedHandle = nullptr;
    }
    curl_global_cleanup();
    HttpForgetRequestFacts();
}

void HttpClient::AbortAll() { sbAborting.store(true, std::memory_order_release); }
bool HttpClient::IsAborting() { return sbAborting.load(std::memory_order_acquire); }

// ---- The client ------------------------------------------------------------------------------------

HttpClient::HttpClient() {
    HttpSetLastError(String());
    // The shared handle is lent to one client at a time; the flag is taken with one atomic step.
    if (sSharedHandle && !sSharedInUse.test_and_set(std::memory_order_acquire)) {
        mpHandle = sSharedHandle;
        mbSharedHandle = true;
        // Clears the previous borrower's options, including pointers to its callbacks' data. Live
        // connections and the DNS cache survive a reset, so the shared handle can reuse them.
        curl_easy_reset(static_cast<CURL*>(mpHandle));
    } else {
        // May be null when libcurl cannot create a handle. The constructor doesn't report it; the
        // transfer methods test mpHandle and fail there.
        mpHandle = curl_easy_init();
    }
}

// A borrowed handle is only given back by clearing the flag; a private one is freed.
// mbSharedHandle decides which, so it must change together with mpHandle.
HttpClient::~HttpClient() {
    if (mbSharedHandle)
        sSharedInUse.clear(std::memory_order_release);
    else if (mpHandle)
        curl_easy_cleanup(static_cast<CURL*>(mpHandle));
}

// Returns the shared handle before a file download, which has no overall time limit and could
// otherwise keep it from short requests for long. The new handle belongs to this client, and the
// destructor frees it. It may be null, which PerformFile checks.
void HttpClient::TakeOwnHandle() {
    if (!mbSharedHandle)
        return;
    sSharedInUse.clear(std::memory_order_release);
    mbSharedHandle = false;
    mpHandle = curl_easy_init();
}

void HttpClient::SetExpectedSize(int32_t size) {
    mbExpectedSizeSet = true;
    mExpectedSize = size;
}

// Has to run on every way out of a fetch, early failures included. Otherwise a tag or an expected
// size meant for one URL would be applied to the next. Response headers, status and MD5 stay for
// the caller to read.
void HttpClient::FinishTransfer() {
    mbExpectedSizeSet = false;
    mExpectedSize = 0;
    mMaxSize = 0;
    mTimeout = 0;
    mETag.clear();
}

const char* HttpClient::EmptyMD5() { return "d41d8cd98f00b204e9800998ecf8427e"; }

// The leading :: selects the free function from net/Url.h; without it the method would call
// itself.
bool HttpClient::IsHttpUrl(const String& url) { return ::IsHttpUrl(url); }

String HttpClient::GetOrigin(const String& url) { return GetUrlOrigin(url); }

// Rebuilds mRequestHeaders and returns a reference to it, so the result is valid only until the
// next call or the client's end. A caller that needs the lines for longer must copy them, as
// FetchFile does.
const HttpHeaderList& HttpClient::BuildHttpRequestHeaders(const String& url) {
    const RequestFacts facts = CurrentRequestFacts();
    mRequestHeaders.clear();
    mRequestHeaders.push_back(String("X-QVG-client: ") + facts.mMachineId);
    mRequestHeaders.push_back(String("User-Agent: HIKEY_SE_GHH_HE"));
    mRequestHeaders.push_back(String("X-QVG-platform: ipad"));
    mRequestHeaders.push_back(String("X-QVG-game: ") + facts.mGame);
    mRequestHeaders.push_back(String("X-QVG-build: ") + facts.mBuild);
    mRequestHeaders.push_back(String("X-QVG-raw-platform: ") + facts.mRawPlatform);
    // The stored login goes only to the cloud service; any other server gets empty credentials.
    const String service = GetOrigin(GetCloudServiceBaseUrl());
    // GetOrigin gives "" for anything that isn't an http(s) URL. Without the empty test, an unset
    // service address and an unparsable URL would compare equal, and the login would be attached.
    const bool toService = !service.empty() && GetOrigin(url) == service;
    const String login = toService ? facts.mLogin : String();
    const String password = toService ? facts.mPassword : String();
    // The two lengths tell the receiver where the login ends, as no separator stands between the
    // parts: login "ab" with password "xyz1" gives "QVG 2:4 abxyz1". Without credentials the line
    // is still sent, as "QVG 0:0 ".
    mRequestHeaders.push_back(String("Authorization: QVG ") + String::FromInt(int32_t(login.size())) + ":" +
                              String::FromInt(int32_t(password.size())) + " " + login + password);
    return mRequestHeaders;
}

String HttpClient::GetETag(const HttpHeaderMap& headers) {
    String value;
    for (const auto& entry : headers) {
        if (entry.first.EqualsIgnoreCase(String("ETag"))) {
            value = entry.second;
            break;
        }
    }
    // Stored values keep their leading space and line end, so the quotes are at the ends only
    // after trimming.
    value.TrimWhitespace();
    // A weak tag such as W/"abc" begins with W and is rejected. The size test stops a lone quote
    // from counting as both opening and closing quote; "abc" in quotes has size 5 and yields the 3
    // characters from position 1.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return String();
    return value.substr(1, value.size() - 2);
}

// The options every transfer sets: the address, TLS, protocols, the abort check.
struct HttpClient::Transfer {
    // libcurl keeps raw pointers to this member and to mError, so a Transfer must live until the
    // request has finished. Both fetch paths hold it as a local next to the sinks.
    ProgressState mProgress;
    String mCaFile;
    // Starts out empty, which ReportTlsFailure uses to tell whether libcurl wrote a detailed
    // reason or the generic text for the code is needed.
    char mError[CURL_ERROR_SIZE] = {};
};

// One console line for a TLS refusal, with libcurl's reason (unknown issuer, name mismatch, expiry):
// HttpLastError keeps only the code.
void HttpClient::ReportTlsFailure(int32_t result, const String& url, const Transfer& transfer) {
    if (!IsTlsFailure(CURLcode(result)))
        return;
    const char* reason = transfer.mError[0] ? transfer.mError : curl_easy_strerror(CURLcode(result));
    // Only the origin is printed, which keeps the URL's path and query out of the console.
    const String origin = GetOrigin(url);
    NetReport(kConsoleLevelError, "https \"%s\": TLS refused the server (%d): %s", origin.c_str(), int(result), reason);
}

// Must follow curl_easy_reset, which would wipe these options. The caller adds its own limits,
// callbacks and method afterwards.
void HttpClient::SetCommonOptions(const String& url, Transfer& transfer) {
    CURL* handle = static_cast<CURL*>(mpHandle);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, long(kMaxRedirects));
    // VERIFYPEER checks the certificate chain and VERIFYHOST with 2 checks that the certificate
    // names the host. They are separate tests, and a valid chain alone would accept a certificate
    // issued for another host.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    transfer.mCaFile = GetCloudCaFile();
    // When no file is configured the option is left alone, so libcurl's default certificate source
    // stays in force.
    if (!transfer.mCaFile.empty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, transfer.mCaFile.c_str());
    // Stops libcurl from using signals for its time-outs, which matters because transfers run on
    // worker threads and signals affect the whole process.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // Progress reports are off by default in libcurl. Without this line OnTransferProgress would
    // never be called, and AbortAll could not stop a running transfer.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &OnTransferProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer.mProgress);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, transfer.mError);
}

String HttpClient::FetchString(const String& url, int32_t method, const String* body, const HttpHeaderList* headers) {
    // Results are cleared before the early exit, so a failed call can't leave the previous
    // transfer's headers or status to be read as its own.
    mMD5.clear();
    mResponseHeaders.clear();
    mResponseCode = 0;
    CURL* handle = static_cast<CURL*>(mpHandle);
    String reply;
    if (!handle || IsAborting()) {
        HttpSetLastError(String("FetchString Curl Error Code: ") +
                         String::FromInt(handle ? int32_t(CURLE_ABORTED_BY_CALLBACK) : int32_t(CURLE_FAILED_INIT)));
        FinishTransfer();
        return reply;
    }
    // Removes whatever the last transfer set on this handle, including pointers to sinks that no
    // longer exist.
    curl_easy_reset(handle);
    Transfer transfer;
    StringSink sink;
    HttpHeaderSink headerSink(mResponseHeaders);
    SetCommonOptions(url, transfer);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, mTimeout > 0 ? mTimeout : kStringTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kStringConnectSeconds);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &OnStringData);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &OnHeaderData);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &headerSink);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // Bodies go with their length: a NUL inside is sent too. A POST without one sends nothing (libcurl
    // would otherwise read standard input).
    static const char kNoBody[] = "";
    const bool sendsBody = body != nullptr || method == kMethodPost || method == kMethodPut;
    if (sendsBody) {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body ? body->size() : 0));
        // libcurl does not copy this buffer, so the body must stay unchanged until
        // curl_easy_perform returns. kNoBody is static and therefore stays valid.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body ? body->data() : kNoBody);
    }
    // Setting POSTFIELDS has already switched the request to POST. PUT keeps that way of sending
    // the body and replaces only the method word, while HTTPGET in the last branch switches the
    // request back to GET.
    if (method == kMethodPut)
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "PUT");
    else if (method == kMethodPost)
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
    else
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_slist* lines = BuildLineList(mETag, headers ? *headers : BuildHttpRequestHeaders(url));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, lines);

    const CURLcode result = curl_easy_perform(handle);
    if (result != CURLE_OK) {
        HttpSetLastError(String("FetchString Curl Error Code: ") + String::FromInt(int32_t(result)));
        ReportTlsFailure(int32_t(result), url, transfer);
    } else {
        long code = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
        mResponseCode = int32_t(code);
        // A 2xx reply without a body returns "" and leaves the last error alone, so a caller can
        // tell it from a failure only by GetResponseCode.
        if ((code == 0 || IsSuccessStatus(code)) && sink.mBytes > 0)
            reply = sink.mBody;
        else if (sink.mBytes > 0)
            HttpSetLastError(sink.mBody);
    }
    // The list is detached before it is freed, so that the handle, which may go back to other
    // clients, keeps no pointer to released memory.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(lines);
    FinishTransfer();
    return reply;
}

// Sets the MD5 without reading anything back, so GetMD5 holds a digest after this route as well.
bool HttpClient::CreateEmptyFile(const Ptr<FileSys_Directory>& directory, const String& name) {
    if (!HttpFileSink::CreateEmptyFile(directory, name))
        return false;
    mMD5 = EmptyMD5();
    return true;
}

// Tries the cheapest way first: an empty file, then a complete local file, then the network. The
// abort check comes after the two local cases, so these can still succeed during shutdown.
bool HttpClient::FetchFile(const String& url, const Ptr<FileSys_Directory>& directory, const String& name,
                           const HttpHeaderList* headers, HttpProgressFunction progress) {
    mMD5.clear();
    mResponseHeaders.clear();
    mResponseCode = 0;
    bool done = false;
    if (!directory || name.empty()) {
        HttpSetLastError(String("ErrorFile"));
    } else if (mbExpectedSizeSet && mExpectedSize == 0) {
        done = CreateEmptyFile(directory, name);
    } else if (mbExpectedSizeSet && HttpFileSink::IsCompleteFile(directory, name, mExpectedSize, mMD5)) {
        done = true;
    } else if (IsAborting()) {
        HttpSetLastError(String("ErrorConnection"));
    } else {
        TakeOwnHandle();
        // A copy, because both passes use the same lines.
        const HttpHeaderList lines = headers ? *headers : BuildHttpRequestHeaders(url);
        bool retryFromStart = false;
        int32_t outcome = PerformFile(url, directory, name, lines, progress, retryFromStart);
        if (retryFromStart) {
            // The server ignored or refused the range: the partial file goes, the whole is fetched.
            HttpFileSink::DeletePartial(directory, name);
            // With the flag off, the second pass skips OpenForResume and starts at byte 0, and its
            // size cap comes from mMaxSize. There is no third pass, as retryFromStart isn't looked
            // at again.
            mbExpectedSizeSet = false;
            outcome = PerformFile(url, directory, name, lines, progress, retryFromStart);
        }
        done = outcome == HttpFileSink::eComplete;
    }
    FinishTransfer();
    return done;
}

// Redirects are followed here rather than by libcurl, so that each hop is checked before anything is
// sent to it: it must keep the service URL's rule (https, or http to the loopback host), and the
// lines' credentials stay with the origin they were made for.
int HttpClient::PerformFollowing(const String& url, const HttpHeaderList& lines, Transfer& transfer, long& code) {
    CURL* handle = static_cast<CURL*>(mpHandle);
    String current = url;
    const String origin = GetOrigin(url);
    CURLcode result = CURLE_OK;
    for (int32_t hops = 0;; ++hops) {
        // Each hop is compared with the first URL's origin, not with the previous hop. The
        // credentials are left out on a foreign host and sent again if a later hop returns to the
        // first origin.
        curl_slist* list = BuildLineList(mETag, GetOrigin(current) == origin ? lines : WithoutCredentials(lines));
        curl_easy_setopt(handle, CURLOPT_URL, current.c_str());
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list);
        result = curl_easy_perform(handle);
        code = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all(list);
        char* location = nullptr;
        // Also ends the loop for a 3xx reply without a target, such as 304: the result stays
        // CURLE_OK and the caller judges the code.
        if (result != CURLE_OK || !IsRedirectStatus(code) ||
            curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location)
            break;
        // hops counts the redirects already followed. With kMaxRedirects at 10, the first request
        // and ten redirected ones may run; a redirect in the eleventh reply ends the loop with an
        // error.
        if (hops >= kMaxRedirects) {
            result = CURLE_TOO_MANY_REDIRECTS;
            break;
        }
        // The address belongs to the handle and would not survive the next request, so it is
        // copied.
        const String next(location);
        if (!IsAllowedServiceUrl(next)) {
            NetReport(kConsoleLevelError,
                      "\"%s\": redirect to \"%s\" refused (only https, or http to the loopback host)",
                      GetOrigin(current).c_str(), GetOrigin(next).empty() ? next.c_str() : GetOrigin(next).c_str());
            result = CURLE_UNSUPPORTED_PROTOCOL;
            break;
        }
        current = next;
    }
    ReportTlsFailure(int32_t(result), current, transfer);
    return int(result);
}

// Makes one attempt at the download and sorts the result into complete, failed, or failed with
// retryFromStart set. It leaves the per-transfer settings in place, because FetchFile may need
// them for a second attempt and clears them itself.
int32_t HttpClient::PerformFile(const String& url, const Ptr<FileSys_Directory>& directory, const String& name,
                                const HttpHeaderList& lines, HttpProgressFunction progress, bool& retryFromStart) {
    retryFromStart = false;
    CURL* handle = static_cast<CURL*>(mpHandle);
    if (!handle) {
        HttpSetLastError(String("ErrorConnection"));
        return HttpFileSink::eFailed;
    }
    HttpFileSink sink(directory, name, handle);
    if (mbExpectedSizeSet && mExpectedSize > 0) {
        const int64_t local = sink.OpenForResume(mExpectedSize);
        // No request is made on this path, so the response code stays 0 even though the fetch
        // succeeds.
        if (local == int64_t(mExpectedSize)) {
            // The partial file was whole already.
            const int32_t finished = sink.Complete(mMD5) ? HttpFileSink::eComplete : HttpFileSink::eFailed;
            if (finished == HttpFileSink::eFailed)
                HttpSetLastError(String("ErrorFile"));
            return finished;
        }
    }
    // A known expected size replaces the caller's cap: with 1000 expected, bytes past 1000 are
    // refused even if mMaxSize is larger.
    int64_t cap = mMaxSize;
    if (mbExpectedSizeSet && mExpectedSize > 0)
        cap = mExpectedSize;
    sink.SetMaxBytes(cap);
    mResponseHeaders.clear();
    curl_easy_reset(handle);
    Transfer transfer;
    transfer.mProgress.mpFunction = progress;
    transfer.mProgress.mOffset = sink.GetResumeOffset();
    HttpHeaderSink headerSink(mResponseHeaders);
    SetCommonOptions(url, transfer);
    // A large file may take any length of time, so the overall limit is switched off and the
    // low-speed rule below ends stalled transfers instead.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, 0L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kFileConnectSeconds);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &HttpFileSink::OnData);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &OnHeaderData);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &headerSink);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_RESUME_FROM_LARGE, curl_off_t(sink.GetResumeOffset()));
    long code = 0;
    const CURLcode result = CURLcode(PerformFollowing(url, lines, transfer, code));
    mResponseCode = int32_t(code);

    int32_t outcome = HttpFileSink::eFailed;
    const bool resumed = sink.GetResumeOffset() > 0;
    // Tested before the other results, so that a refused range leads to a retry whichever code
    // ended the transfer. A 416 usually arrives with CURLE_OK and would otherwise count as a plain
    // ErrorConnection. Without a resumed part, asking again from 0 would repeat the same request,
    // so no retry is requested.
    if (resumed && (sink.RangeRefused() || result == CURLE_RANGE_ERROR || code == 416)) {
        sink.Abandon();
        retryFromStart = true;
    } else if (result == CURLE_WRITE_ERROR) {
        sink.Abandon();
        HttpSetLastError(String("ErrorFile"));
    } else if (result != CURLE_OK) {
        sink.Abandon();
    } else if (IsSuccessStatus(code) && sink.GetByteCount() > 0) {
        if (sink.Complete(mMD5))
            outcome = HttpFileSink::eComplete;
        else
            HttpSetLastError(String("ErrorFile"));
    } else {
        sink.Abandon();
        HttpSetLastError(String("ErrorConnection"));
    }
    return outcome;
}
