#pragma once
// One HTTP or HTTPS transfer at a time over libcurl's easy interface: a reply held in memory
// (FetchString, the script requests) or a download into a file of a directory (FetchFile, the cloud
// file systems), with resumption, conditional requests by ETag and the MD5 of the bytes written.
// Clients are short-lived: a caller makes one for one transfer (or one series) and drops it. A
// transfer runs on the calling thread, in practice the default thread pool's worker.
//
// Safety: TLS verifies the peer and its host name against the system store, or against the CA file
// the settings give (CloudSettings.h); a refusal prints one console line with libcurl's reason. Only
// http and https are fetched; FetchFile follows at most kMaxRedirects redirects, each checked before it
// is asked: a hop keeps the service URL's rule (https, or http to the loopback host only), and the
// lines' Authorization and Cookie stay with the first request's origin. HTTP/1.1 is pinned. Header
// lines are never logged. The default list's authorisation line carries the stored login only to the
// cloud service's origin.
//
// Invariants: the per-transfer settings (ETag, expected size, size cap) are consumed by the next
// transfer whatever its outcome; the response headers and the MD5 belong to the last transfer. A
// file download writes "<name>.part" and renames it over <name> only once complete, so <name> is
// either absent, an older whole file, or the new whole file.
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/String.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class FileSys_Directory;

using HttpHeaderList = std::vector<String>;
using HttpHeaderMap = Map<String, String>;
// A FetchFile's progress: the file's bytes so far (resumed local bytes included). A non-zero answer
// aborts the transfer.
using HttpProgressFunction = int32_t (*)(int64_t fileBytes);

// The text of the last failure, shared by every client; emptied by each client's construction. Read
// as a copy from any thread.
String HttpGetLastError();
void HttpSetLastError(const String& text);

// What the request header lines say about the device and the player, taken on the main thread (the
// platform object and the preferences are main-thread state) and read by the workers' transfers.
// Without a capture, a transfer on the main thread reads them itself; one on a worker sends empty
// facts (and stops a debug build: the caller must capture first).
void HttpCaptureRequestFacts();
void HttpForgetRequestFacts();
// The cloud file service's header lines (client, platform, game, build, application version, user,
// raw platform, machine id, machine user), from the captured facts.
HttpHeaderList BuildSyncFsHeaderLines();

// Collects a reply's header lines into a map by name: each line that begins "HTTP/" starts a new
// reply (a 100 or redirect block before the last one leaves nothing behind); a line beginning with
// white space continues the current key (the blank line ending a block is appended to the last
// key); any other line is "key: value" (a line without ':' is a key of its own). Values keep their
// leading space and line end; lines of one name are concatenated. At most kMaxHeaderBytes a reply.
class HttpHeaderSink {
public:
    static constexpr size_t kMaxHeaderBytes = 256 * 1024;

    explicit HttpHeaderSink(HttpHeaderMap& target) : mTarget(target) {}
    // False when the reply's header bytes pass the limit (the transfer then ends).
    bool OnHeaderLine(const char* line, size_t size);
    const String& GetStatusLine() const { return mStatusLine; }

private:
    HttpHeaderMap& mTarget;
    String mStatusLine;
    String mCurrentKey;
    size_t mBytes = 0;
};

class HttpClient {
public:
    static constexpr int32_t kMethodGet = 0;
    static constexpr int32_t kMethodPost = 1;
    static constexpr int32_t kMethodPut = 2;
    static constexpr int32_t kMaxRedirects = 10;
    // In-memory bodies and manifests larger than this end the transfer as a write error.
    static constexpr int64_t kMaxBodyBytes = int64_t(64) << 20;
    // Transfer limits.
    static constexpr long kStringTimeoutSeconds = 30;
    static constexpr long kStringConnectSeconds = 3;
    static constexpr long kFileConnectSeconds = 5;
    static constexpr long kLowSpeedBytes = 60;  // a file transfer slower than this ...
    static constexpr long kLowSpeedSeconds = 1; // ... for this long is abandoned
    // libcurl's code of a failed local write (the sink refused the bytes).
    static constexpr int32_t kCurlWriteError = 23;

    // libcurl's global state and the shared handle; clears the abort flag. Main thread.
    static void GlobalInit();
    static void GlobalShutdown();
    // Every transfer in progress ends at its next progress check and every later one fails at once,
    // until the next GlobalInit (engine shutdown). Any thread.
    static void AbortAll();
    static bool IsAborting();

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The next transfer sends "If-None-Match" with this tag (quoted) when it is not empty.
    void SetETag(const String& tag) { mETag = tag; }
    // The next FetchFile must reach this size: 0 makes an empty file without a request; a local file
    // of this size is taken as it is.
    void SetExpectedSize(int32_t size);
    // The next FetchFile stops as a write error past this many bytes (0: no cap).
    void SetMaxSize(int64_t bytes) { mMaxSize = bytes; }
    // The next FetchString's overall limit in seconds (0: kStringTimeoutSeconds).
    void SetTimeout(long seconds) { mTimeout = seconds; }

    // Method kMethodPost, kMethodPut, else GET. The reply body on a 2xx (or 0) status with at least
    // one body byte; else "" with the last error set: "FetchString Curl Error Code: N" for a libcurl
    // failure, the body for a failed status that has one (unchanged without one). Redirects are not
    // followed. A null header list sends the default lines, an empty one none.
    String FetchString(const String& url, int32_t method, const String* body, const HttpHeaderList* headers);
    // Downloads into `name` of the directory (see the file's invariant). True when the file is
    // complete (the MD5 then holds its digest). Failures: "ErrorFile" when the file cannot be
    // written, "ErrorConnection" for a status outside 2xx or no bytes, the last error unchanged for
    // other libcurl failures (time-out, low speed, abort, connection). A reply that ignores the range
    // asked for (200 to a Range, a range error, 416) empties the file and is fetched once more from 0.
    bool FetchFile(const String& url, const Ptr<FileSys_Directory>& directory, const String& name,
                   const HttpHeaderList* headers, HttpProgressFunction progress);

    // The strong tag of the last reply's "ETag" header (any case), without its quotes; "" for none or a
    // weak tag.
    String GetETag() const { return GetETag(mResponseHeaders); }
    static String GetETag(const HttpHeaderMap& headers);
    const String& GetMD5() const { return mMD5; }
    const HttpHeaderMap& GetResponseHeaders() const { return mResponseHeaders; }
    int32_t GetResponseCode() const { return mResponseCode; }

    // The default header lines for a request to `url` (the authorisation line depends on it).
    const HttpHeaderList& BuildHttpRequestHeaders(const String& url);

    // The MD5 text of the empty message.
    static const char* EmptyMD5();
    // Whether a URL's scheme is http or https (any case).
    static bool IsHttpUrl(const String& url);
    // "scheme://host[:port]" of an http(s) URL, lower-cased; "" for anything else.
    static String GetOrigin(const String& url);

private:
    struct Transfer;
    void TakeOwnHandle();
    void SetCommonOptions(const String& url, Transfer& transfer);
    bool CreateEmptyFile(const Ptr<FileSys_Directory>& directory, const String& name);
    int32_t PerformFile(const String& url, const Ptr<FileSys_Directory>& directory, const String& name,
                        const HttpHeaderList& lines, HttpProgressFunction progress, bool& retryFromStart);
    void FinishTransfer();
    // CURLcode; follows the redirects of FetchFile's request (see the file's safety note).
    int PerformFollowing(const String& url, const HttpHeaderList& lines, Transfer& transfer, long& code);
    static void ReportTlsFailure(int32_t result, const String& url, const Transfer& transfer);

    void* mpHandle = nullptr; // CURL*
    bool mbSharedHandle = false;
    String mETag;
    String mMD5;
    HttpHeaderMap mResponseHeaders;
    int32_t mResponseCode = 0;
    bool mbExpectedSizeSet = false;
    int32_t mExpectedSize = 0;
    int64_t mMaxSize = 0;
    long mTimeout = 0;
    HttpHeaderList mRequestHeaders;
};
