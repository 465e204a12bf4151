#pragma once
// A cloud file service on the loopback interface for tests, benchmarks and `make run`: HTTP/1.1 on
// 127.0.0.1 (or another loopback address) and an ephemeral port. Connections are served side by side,
// at most kMaxConnections at once (more wait in the listen queue), each on its own thread; a request
// must arrive whole within kRequestSeconds and no byte may be kMaxIdleSeconds apart, so idle or slow
// clients cannot hold the service. Every reply closes its connection. It stops by itself after a
// number of requests or seconds when given, and keeps a log of the requests it served. In TLS mode it
// makes a test CA and a server certificate signed by it (SAN IP 127.0.0.1 and DNS localhost) with
// OpenSSL at start; clients trust <cert folder>/ca.pem.
//
// Routes (CloudServer_Routes.cpp), found by prefix; GET and HEAD only (405 otherwise) but for /echo:
//   /1/syncfs/<name>.json   the file system's manifest: one set by the test (SetManifest), else one
//                           made from the files of <serve folder>/<name>/; a strong ETag, 304 when
//                           If-None-Match names it; ManifestMode gives the faulty replies
//   /content/<id>           a content set by the test (Range answered as HTTP says: 206 for one
//                           satisfiable range, 416 when none is, the whole for several), with the
//                           faults of ContentFault
//   /files/<name>/<file>    a file of the serve folder, as a content; nothing whose real path (links
//                           resolved) leaves the serve folder is listed or served
//   /hop/<n>/<path>         302 to /hop/<n-1>/<path> (ETag "hop<n>"), then <path> itself at 0
//   /moved/<id>             302 to the address SetRedirect gave the id
//   /to-ftp, /to-file       302 to an ftp: or file: address
//   /echo                   200, the request's header lines one a line, a blank line, the body (any method)
//   /status/<code>          that status, with the body "status <code>" (none for 204 and 304)
//   /cookies                200 with two Set-Cookie lines
//   /percent                200 with a body full of '%'
// Anything else is 404 with a body; a malformed request gets its refusal (CloudRequest.h).
#include "CloudRequest.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct CloudServerOptions {
    std::string mServeFolder;               // manifests and files from its sub-folders ("" none)
    std::string mBindAddress = "127.0.0.1"; // a loopback address
    bool mbTls = false;
    std::string mCertFolder;      // TLS: ca.pem, server.pem and server.key go here
    bool mbWrongCertName = false; // TLS: the server's certificate names another host only
    bool mbExpiredCert = false;   // TLS: the server's certificate ended yesterday
    int32_t mMaxRequests = 0;     // 0: no limit
    double mMaxSeconds = 0.0;     // 0: no limit
    std::string mLogPath;         // one line per request ("" none)
    std::string mPortFile;        // the port, written once listening ("" none)
};

enum class ManifestMode : int32_t {
    eNormal,  // strong tag, 304 on a match
    eNewTag,  // a new strong tag at every request (never 304)
    eWeakTag, // W/"..." (never 304)
    eNoTag,
    eNotFound,    // 404 with a body
    eServerError, // 500 with a body
    eTruncated,   // Content-Length says more than is sent
    eNotJson,
    eEmpty, // 200 with no body
};

struct ContentFault {
    int64_t mCloseAfter = -1; // the first serve sends only this many body bytes, then closes
    bool mbStall = false;     // a few bytes, then nothing until the client leaves (at most 5 s)
    bool mbTrickle = false;   // 64 bytes every 50 ms
    // The body at a steady pace above the clients' low-speed floor (10 bytes every 100 ms), its last
    // byte withheld until ReleaseHeld (or Stop, or the client leaves), then the rest at once.
    bool mbHold = false;
    int32_t mCorrupt = 0; // 1: the first serve has one byte changed; 2: every serve
    bool mbNotFound = false;
};

class CloudServer {
public:
    static constexpr int32_t kMaxConnections = 32;
    static constexpr int32_t kRequestSeconds = 10;
    static constexpr int32_t kMaxIdleSeconds = 5;

    explicit CloudServer(CloudServerOptions options);
    ~CloudServer();
    CloudServer(const CloudServer&) = delete;
    CloudServer& operator=(const CloudServer&) = delete;

    // Listens and starts the thread; false with a reason.
    bool Start(std::string& error);
    // Ends the thread (a reply in progress is cut) and closes the socket.
    void Stop();
    // Blocks until the thread ended (its limits or Stop).
    void Wait();
    bool IsRunning() const { return mbRunning.load(); }

    int32_t Port() const { return mPort; }
    // "http://ADDRESS:PORT" or "https://..."
    std::string BaseUrl() const;
    // BaseUrl() + "/1/syncfs/"
    std::string ServiceUrl() const { return BaseUrl() + "/1/syncfs/"; }
    std::string CaFile() const;

    // A manifest body served for the name, with its strong tag (made from the body when empty).
    void SetManifest(const std::string& name, const std::string& body, const std::string& tag = std::string());
    void SetManifestMode(const std::string& name, ManifestMode mode);
    void SetContent(const std::string& id, const std::string& bytes);
    void SetContentFault(const std::string& id, const ContentFault& fault);
    // Range requests of contents answered as if ranges were unknown (200, the whole content).
    void SetIgnoreRanges(bool ignore);
    // Contents first answer with this many 302 hops (each with its own ETag) before the bytes.
    void SetContentRedirects(int32_t hops);
    std::string ContentUrl(const std::string& id) const { return BaseUrl() + "/content/" + id; }
    // /moved/<id> answers 302 to this address.
    void SetRedirect(const std::string& id, const std::string& location);
    // Ends every hold (ContentFault::mbHold) until the next SetContentFault.
    void ReleaseHeld();
    // Replies that reached their hold (the handshake a test waits for before it acts).
    int32_t GetHeldReplies() const { return mHeldReplies.load(); }

    std::vector<CloudRequest> GetRequests() const;
    // Requests whose target begins with the prefix.
    int32_t CountRequests(const std::string& prefix) const;
    // Content requests that have begun to be answered (a reply in progress counts).
    int32_t GetContentRepliesStarted() const { return mContentStarted.load(); }

    // The manifest JSON the service would send for these entries (name, url, md5, content-length).
    struct Entry {
        std::string mName;
        std::string mUrl;
        std::string mMd5;
        int64_t mSize = 0;
    };
    static std::string MakeManifest(const std::vector<Entry>& entries, const std::string& fsk = "fsk-1");
    static std::string Md5Hex(const std::string& bytes);

private:
    struct Connection;
    struct Worker;
    using Handler = void (CloudServer::*)(Connection&, const CloudRequest&, const std::string& path,
                                          const std::string& rest, bool hopped);
    struct Route {
        const char* mPrefix;
        bool mbExact; // the whole path, not a prefix
        bool mbAnyMethod;
        Handler mHandler;
    };
    static const Route kRoutes[];

    void Run();
    void ReapWorkers(bool all);
    void ServeConnection(Connection& connection);
    bool ReadRequest(Connection& connection, CloudRequestReader& reader);
    void Dispatch(Connection& connection, const CloudRequest& request, const std::string& path, bool hopped);
    void Reply(Connection& connection, const CloudRequest& request, int32_t status, const std::string& body,
               const std::vector<std::string>& headers);
    void RouteManifest(Connection&, const CloudRequest&, const std::string&, const std::string&, bool);
    void RouteContent(Connection&, const CloudRequest&, const std::string&, const std::string&, bool);
    void RouteFiles(Connection&, const CloudRequest&, const std::string&, const std::string&, bool);
    void RouteHop(Connection&, const CloudRequest&, const std::string&, const std::string&, bool);
    void RouteMoved(Connection&, const CloudRequest&, const std::string&, const std::string&, bool);
    void RouteEcho(Connection&, const CloudRequest&, const std::string&, const std::string&, bool);
    void RouteStatus(Connection&, const CloudRequest&, const std::string&, const std::string&, bool);
    void RouteFixed(Connection&, const CloudRequest&, const std::string&, const std::string&, bool);
    void ServeManifest(Connection& connection, const CloudRequest& request, const std::string& name);
    void ServeContent(Connection& connection, const CloudRequest& request, const std::string& id,
                      const std::string& bytes, ContentFault fault);
    void HoldBody(Connection& connection, const char* body, size_t size);
    std::string FolderManifest(const std::string& name, bool& found) const;
    // The real path of a file or folder under the serve folder; "" when it leaves it (a link out).
    std::string ServedPath(const std::string& relative) const;
    void Log(const CloudRequest& request, int32_t status);
    bool ShouldStop() const;

    CloudServerOptions mOptions;
    std::string mServeRoot; // the serve folder's real path
    int mListen = -1;
    int32_t mPort = 0;
    std::thread mThread;
    std::list<std::unique_ptr<Worker>> mWorkers; // the accepting thread's own
    std::atomic<bool> mbRunning{false};
    std::atomic<bool> mbStop{false};
    std::atomic<int32_t> mContentStarted{0};
    std::atomic<int32_t> mHeldReplies{0};
    std::atomic<bool> mbHoldReleased{false};
    double mStartSeconds = 0.0;
    std::atomic<int32_t> mServed{0};
    void* mpTls = nullptr; // SSL_CTX*

    std::mutex mLogMutex;
    mutable std::mutex mMutex;
    struct ManifestSetting {
        std::string mBody;
        std::string mTag;
        ManifestMode mMode = ManifestMode::eNormal;
        int32_t mServes = 0;
    };
    std::map<std::string, ManifestSetting> mManifests;
    std::map<std::string, std::shared_ptr<const std::string>> mContents; // shared with replies in progress
    std::map<std::string, std::string> mContentTags;                     // the MD5 of each content, its ETag
    std::map<std::string, ContentFault> mFaults;
    std::map<std::string, int32_t> mContentServes;
    std::map<std::string, std::string> mRedirects;
    bool mbIgnoreRanges = false;
    int32_t mRedirectHops = 0;
    std::vector<CloudRequest> mRequests;
};

// The answer to a Range header over a body of `size` bytes (RFC 9110): eWhole when there is none, it
// is not in bytes or cannot be read (it is then ignored), or it asks for several ranges of which one
// can be served; ePart with the first and last byte for one satisfiable range; eUnsatisfiable when no
// range can be served.
enum class CloudRange : int32_t { eWhole, ePart, eUnsatisfiable };
CloudRange ReadCloudRange(const std::string& header, size_t size, size_t& first, size_t& last);

// Makes the test CA and the server certificate (PEM files in `folder`: ca.pem, server.pem,
// server.key). The server's names: IP 127.0.0.1 and DNS localhost, or DNS other.invalid only; an
// expired certificate ended a day before it is made.
bool MakeTestCertificates(const std::string& folder, bool wrongName, bool expired, std::string& error);
