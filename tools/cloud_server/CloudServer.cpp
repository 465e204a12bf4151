// The service's connections: the accepting thread, one worker thread per connection (at most
// kMaxConnections), the request read under its deadlines, and the content replies with their faults.
// The routes are in CloudServer_Routes.cpp.
#include "CloudServer_local.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Length of one wait in the accept loop, the request read and the stall fault. Each of them looks
// at its stop condition between waits, so this bounds how long a stop goes unnoticed there.
constexpr int kPollMilliseconds = 50;
constexpr int kStallMilliseconds = 5000;
// With the wait below, a 1000-byte body goes out in 16 pieces and takes about 800 ms.
constexpr size_t kTricklePiece = 64;
constexpr int kTrickleMilliseconds = 50;
constexpr size_t kHoldPiece = 10;
constexpr int kHoldMilliseconds = 100;
// A send blocked for this long fails, which ends the reply, so a client that stops reading cannot
// keep its worker.
constexpr int kSendSeconds = 5;

} // namespace

namespace CloudReply {

// Steady clock: a change of the system time does not move the deadlines. The value has no meaning
// by itself; subtract two of them.
double NowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

const char* Reason(int32_t status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Content Too Large";
    case 416:
        return "Range Not Satisfiable";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    default:
        // A code without a case still needs some phrase in the status line: 418 gives "HTTP/1.1
        // 418 Status".
        return "Status";
    }
}

// The length comes from the caller and is not measured here, so a reply may announce more than it
// sends, as HEAD replies and cut bodies do. Headers are passed without their line end.
std::string Head(int32_t status, size_t length, const std::vector<std::string>& headers) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
    for (const std::string& header : headers)
        head += header + "\r\n";
    head += "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
    return head;
}

} // namespace CloudReply

using CloudReply::NowSeconds;

// ---- Connections -------------------------------------------------------------------------------------

bool CloudServer::Connection::Send(const char* data, size_t size) {
    // The socket may take fewer bytes than offered, so the loop goes on from where the last write
    // ended and looks at the stop flag before each piece.
    while (size > 0) {
        if (mpStop->load())
            return false;
        // SSL_write takes an int length, hence the cap of 1 MiB a call; a 3 MiB body needs at
        // least three calls. A zero or negative result, the send timeout included, ends the reply.
        const int sent = mpSsl ? SSL_write(mpSsl, data, int(std::min<size_t>(size, 1 << 20)))
                               : int(send(mSocket, data, size, MSG_NOSIGNAL));
        if (sent <= 0)
            return false;
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

// Answers -1 when nothing came in time (the caller may try again), 0 when the peer closed or the
// read failed, else the number of bytes. Over TLS a readable socket may hold just part of a
// record; SSL_read then waits for the rest under the receive timeout that ServeConnection set.
int CloudServer::Connection::Receive(char* buffer, size_t size, int milliseconds) {
    // Bytes TLS has already decrypted are read without waiting for the socket.
    if (!(mpSsl && SSL_pending(mpSsl) > 0)) {
        pollfd entry{mSocket, POLLIN, 0};
        if (poll(&entry, 1, milliseconds) <= 0)
            return -1;
    }
    const int got = mpSsl ? SSL_read(mpSsl, buffer, int(size)) : int(recv(mSocket, buffer, size, 0));
    return got > 0 ? got : 0;
}

// Also serves as the pause between pieces of a slow reply: with a quiet client it takes the whole
// time given, and it returns early when the client leaves.
bool CloudServer::Connection::PeerClosed(int milliseconds) {
    pollfd entry{mSocket, POLLIN, 0};
    if (poll(&entry, 1, milliseconds) <= 0)
        return false;
    char byte;
    // Peeking leaves the byte in the socket. End of stream gives 0 and a reset gives -1; both
    // count as closed.
    return recv(mSocket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

// A connection's thread; `mbDone` tells the accepting thread it may be joined.
struct CloudServer::Worker {
    std::thread mThread;
    // Written by the worker's thread and read by the accepting one, hence atomic.
    std::atomic<bool> mbDone{false};
};

CloudServer::CloudServer(CloudServerOptions options) : mOptions(std::move(options)) {}

CloudServer::~CloudServer() {
    // Workers create their SSL objects from mpTls, so all threads must have ended before the
    // context is freed.
    Stop();
    if (mpTls)
        SSL_CTX_free(static_cast<SSL_CTX*>(mpTls));
}

std::string CloudServer::BaseUrl() const {
    // mPort is 0 until Start has bound the socket, so the address is of use only after that.
    return std::string(mOptions.mbTls ? "https" : "http") + "://" + mOptions.mBindAddress + ":" + std::to_string(mPort);
}

std::string CloudServer::CaFile() const { return mOptions.mCertFolder + "/ca.pem"; }

// Every failure returns before the thread is started. A context or socket already made by then
// stays in its member and is released by the destructor.
bool CloudServer::Start(std::string& error) {
    // A client that leaves mid-reply must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    if (!mOptions.mServeFolder.empty()) {
        char resolved[PATH_MAX];
        if (!realpath(mOptions.mServeFolder.c_str(), resolved)) {
            error = "cannot open the serve folder " + mOptions.mServeFolder;
            return false;
        }
        // The real path, with links and ".." resolved. A folder that does not exist has already
        // failed the start above.
        mServeRoot = resolved;
    }
    if (mOptions.mbTls) {
        if (!MakeTestCertificates(mOptions.mCertFolder, mOptions.mbWrongCertName, mOptions.mbExpiredCert, error))
            return false;
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        if (!context ||
            SSL_CTX_use_certificate_file(context, (mOptions.mCertFolder + "/server.pem").c_str(), SSL_FILETYPE_PEM) !=
                1 ||
            SSL_CTX_use_PrivateKey_file(context, (mOptions.mCertFolder + "/server.key").c_str(), SSL_FILETYPE_PEM) !=
                1) {
            if (context)
                SSL_CTX_free(context);
            error = "cannot load the server certificate";
            return false;
        }
        mpTls = context;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 lets the system choose a free port; getsockname below reads the chosen one back into
    // the same structure.
    address.sin_port = 0;
    // Only loopback addresses: nothing of this service is reachable from elsewhere.
    if (inet_pton(AF_INET, mOptions.mBindAddress.c_str(), &address.sin_addr) != 1 ||
        (ntohl(address.sin_addr.s_addr) >> 24) != 127) {
        error = "not a loopback address: " + mOptions.mBindAddress;
        return false;
    }
    mListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t length = sizeof(address);
    if (mListen < 0 || bind(mListen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(mListen, 64) != 0 || getsockname(mListen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error = "cannot listen on " + mOptions.mBindAddress + ": " + std::strerror(errno);
        return false;
    }
    mPort = ntohs(address.sin_port);
    if (!mOptions.mPortFile.empty()) {
        // Written under another name and then renamed, so a process waiting for the port file does
        // not read a half-written one. The stream is a temporary, closed at the end of its
        // statement and so before the rename. The socket already listens by now.
        const std::string temp = mOptions.mPortFile + ".tmp";
        std::ofstream(temp) << mPort << "\n";
        std::rename(temp.c_str(), mOptions.mPortFile.c_str());
    }
    // Both are set before the thread exists: Run measures its time limit from mStartSeconds, and
    // setting mbRunning later could overwrite the false that a quickly ending Run leaves.
    mStartSeconds = NowSeconds();
    mbRunning = true;
    mThread = std::thread([this] { Run(); });
    return true;
}

void CloudServer::Stop() {
    // The socket is closed after the join because Run polls it until it ends. A second call finds
    // no thread to join and mListen at -1, so it does nothing more.
    mbStop = true;
    if (mThread.joinable())
        mThread.join();
    if (mListen >= 0) {
        close(mListen);
        mListen = -1;
    }
}

void CloudServer::Wait() {
    // Leaves the listening socket open; Stop closes it.
    if (mThread.joinable())
        mThread.join();
}

bool CloudServer::ShouldStop() const {
    if (mbStop.load())
        return true;
    // mServed counts requests that were read whole, so refused or timed-out ones do not use up the
    // limit.
    if (mOptions.mMaxRequests > 0 && mServed.load() >= mOptions.mMaxRequests)
        return true;
    return mOptions.mMaxSeconds > 0.0 && NowSeconds() - mStartSeconds >= mOptions.mMaxSeconds;
}

void CloudServer::ReapWorkers(bool all) {
    for (auto it = mWorkers.begin(); it != mWorkers.end();) {
        // A worker that has set mbDone is joined almost at once. With `all` the join waits for
        // each worker to finish.
        if (all || (*it)->mbDone.load()) {
            (*it)->mThread.join();
            it = mWorkers.erase(it);
        } else {
            ++it;
        }
    }
}

void CloudServer::Run() {
    while (!ShouldStop()) {
        // Done before the count below, so that finished workers free their places first.
        ReapWorkers(false);
        // At the bound, new connections wait in the listen queue until a worker ends.
        if (int32_t(mWorkers.size()) >= kMaxConnections) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        pollfd entry{mListen, POLLIN, 0};
        // A timeout or an error leads back to the loop's test, so the limits and Stop are looked
        // at even when no client comes.
        if (poll(&entry, 1, kPollMilliseconds) <= 0)
            continue;
        const int socket = accept4(mListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0)
            continue;
        auto worker = std::make_unique<Worker>();
        // The thread keeps this plain pointer. It stays valid when the unique_ptr moves into the
        // list, since the Worker itself does not move, and ReapWorkers erases the entry only after
        // the join.
        Worker* raw = worker.get();
        worker->mThread = std::thread([this, socket, raw] {
            Connection connection;
            connection.mSocket = socket;
            connection.mpStop = &mbStop;
            ServeConnection(connection);
            // Set last, once ServeConnection has closed the socket.
            raw->mbDone = true;
        });
        mWorkers.push_back(std::move(worker));
    }
    // Stop ends the replies in progress at their next send or wait.
    mbStop = true;
    // mbRunning falls only after every worker is joined, so once IsRunning answers false again no
    // reply is in progress.
    ReapWorkers(true);
    mbRunning = false;
}

// Runs on the worker's thread and owns the socket: it sets the time limits, does the TLS
// handshake, reads one request, has it answered and closes. Every path reaches the closing steps
// at the end.
void CloudServer::ServeConnection(Connection& connection) {
    timeval limit{kSendSeconds, 0};
    setsockopt(connection.mSocket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    // The handshake reads under the idle limit too.
    timeval idle{kMaxIdleSeconds, 0};
    setsockopt(connection.mSocket, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof(idle));
    bool open = true;
    if (mpTls) {
        connection.mpSsl = SSL_new(static_cast<SSL_CTX*>(mpTls));
        open = connection.mpSsl && SSL_set_fd(connection.mpSsl, connection.mSocket) == 1 &&
               SSL_accept(connection.mpSsl) == 1;
        if (!open)
            ERR_clear_error();
    }
    if (open) {
        CloudRequestReader reader;
        if (ReadRequest(connection, reader)) {
            const CloudRequest& request = reader.GetRequest();
            ++mServed;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                // Recorded before the reply, so a test that has received its answer finds the
                // request in GetRequests.
                mRequests.push_back(request);
            }
            // Must be set before Dispatch: Reply and ServeContent read it to leave out the body.
            connection.mbHeadOnly = request.mMethod == "HEAD";
            // The target's query, if any, is not part of the path.
            const std::string path = request.mTarget.substr(0, request.mTarget.find('?'));
            Dispatch(connection, request, path, false);
        } else if (reader.GetStatus() == CloudRequestReader::eRefused) {
            // The head may not have been parsed, so the log gets "?" for method and target. A
            // client that timed out or left gets neither a log line nor a reply.
            CloudRequest refused;
            refused.mMethod = "?";
            refused.mTarget = "?";
            Log(refused, reader.GetRefusal());
            const std::string body = "refused\n";
            connection.Send(CloudReply::Head(reader.GetRefusal(), body.size(), {}) + body);
        }
    }
    // The TLS close message travels over the socket, so this comes before the close. SSL_free does
    // not close a descriptor given by SSL_set_fd, hence the explicit close below.
    if (connection.mpSsl) {
        SSL_shutdown(connection.mpSsl);
        SSL_free(connection.mpSsl);
    }
    shutdown(connection.mSocket, SHUT_RDWR);
    close(connection.mSocket);
}

// Two limits run together: the whole request and the gap between bytes. One byte every 4 seconds
// passes the idle limit but is cut off after 10 seconds. On false the reader's status tells a
// refusal (answered by the caller) from a timeout, a stop or a closed connection.
bool CloudServer::ReadRequest(Connection& connection, CloudRequestReader& reader) {
    const double deadline = NowSeconds() + kRequestSeconds;
    char buffer[4096];
    while (reader.GetStatus() == CloudRequestReader::eNeedMore) {
        const double left = deadline - NowSeconds();
        if (left <= 0.0 || mbStop.load())
            return false;
        // Waits in short steps so that Stop is seen; the idle limit runs across them.
        int waited = 0;
        int got = -1;
        while (got < 0 && waited < kMaxIdleSeconds * 1000 && !mbStop.load() && NowSeconds() < deadline) {
            got = connection.Receive(buffer, sizeof(buffer), kPollMilliseconds);
            // Receive answers -1 after a full wait, so 100 empty waits of 50 ms make up the 5 idle
            // seconds. The count starts again at 0 once bytes have arrived.
            waited += kPollMilliseconds;
        }
        if (got <= 0)
            return false;
        reader.Feed(buffer, size_t(got));
    }
    return reader.GetStatus() == CloudRequestReader::eComplete;
}

void CloudServer::Reply(Connection& connection, const CloudRequest& request, int32_t status, const std::string& body,
                        const std::vector<std::string>& headers) {
    // Logged before sending, so the line is there by the time the client has its reply.
    Log(request, status);
    // For HEAD too the length is that of the body a GET would receive.
    const std::string head = CloudReply::Head(status, body.size(), headers);
    connection.Send(connection.mbHeadOnly ? head : head + body);
}

void CloudServer::Log(const CloudRequest& request, int32_t status) {
    if (mOptions.mLogPath.empty())
        return;
    // A lock of its own, so that writing the file does not hold up users of mMutex. The file is
    // opened and closed for each line, which puts the line on disk for readers at once.
    std::lock_guard<std::mutex> lock(mLogMutex);
    std::ofstream log(mOptions.mLogPath, std::ios::app);
    log << request.mMethod << " " << request.mTarget << " " << status << "\n";
}

// ---- Contents ----------------------------------------------------------------------------------------

namespace {

// Digits to a number, saturating; false when there are none or anything else is there.
bool ReadPosition(const std::string& text, size_t& value) {
    if (text.empty())
        return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        const size_t digit = size_t(c - '0');
        // Tests before multiplying, so nothing wraps. With a 64-bit size_t, 1844674407370955161
        // followed by 5 is exactly SIZE_MAX, while followed by 6 it saturates. Once there, the
        // value stays at SIZE_MAX, which the caller treats as past the end.
        value = value > (SIZE_MAX - digit) / 10 ? SIZE_MAX : value * 10 + digit;
    }
    return true;
}

} // namespace

// The outputs are meant for ePart alone; other answers may leave them untouched or set by one of
// several ranges. For 1000 bytes, "bytes=200-299" gives 200 and 299, "bytes=-100" gives 900 and
// 999, and "bytes=1000-" is unsatisfiable.
CloudRange ReadCloudRange(const std::string& header, size_t size, size_t& first, size_t& last) {
    const std::string text = CloudTrim(header);
    if (text.size() < 6 || strncasecmp(text.c_str(), "bytes=", 6) != 0)
        return CloudRange::eWhole;
    int32_t satisfiable = 0;
    int32_t specs = 0;
    size_t start = 6;
    // `<=` lets the empty piece after a final comma be seen; at the last piece comma is
    // text.size(), so start moves past it and the loop ends.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        const std::string spec = CloudTrim(text.substr(start, comma - start));
        start = comma + 1;
        if (spec.empty())
            continue; // list syntax allows empty elements
        ++specs;
        const size_t dash = spec.find('-');
        if (dash == std::string::npos)
            return CloudRange::eWhole;
        size_t a = 0, b = 0;
        const bool hasFirst = ReadPosition(spec.substr(0, dash), a);
        const bool hasLast = ReadPosition(spec.substr(dash + 1), b);
        // ReadPosition answers false both for a missing number and for an unreadable one, and the
        // dash's place tells them apart: "5-" has no last position and is fine, "5-x" is
        // malformed, and "-" alone names nothing.
        if ((dash > 0 && !hasFirst) || (dash + 1 < spec.size() && !hasLast) || (!hasFirst && !hasLast))
            return CloudRange::eWhole;
        if (hasFirst && hasLast && b < a)
            return CloudRange::eWhole; // invalid: the header is ignored
        if (!hasFirst) {
            // The last b bytes.
            if (b == 0 || size == 0)
                continue;
            // For 10 bytes, "-4" gives 6 to 9 and "-50" gives 0 to 9. "-0" was passed over above
            // as unsatisfiable.
            first = b >= size ? 0 : size - b;
            last = size - 1;
        } else {
            // Also catches an empty body, so size - 1 below cannot wrap.
            if (a >= size)
                continue;
            first = a;
            // A last position past the end is cut back: "990-2000" of 1000 bytes gives 990 to 999.
            last = hasLast ? std::min(b, size - 1) : size - 1;
        }
        ++satisfiable;
    }
    if (specs == 0)
        return CloudRange::eWhole;
    if (satisfiable == 0)
        return CloudRange::eUnsatisfiable;
    // Several ranges are answered with the whole, as HTTP lets a server do.
    return specs == 1 ? CloudRange::ePart : CloudRange::eWhole;
}

// Fixes the tag, the bytes and the range first, sends the head, then lets at most one fault shape
// how the body goes out. `body` points into `bytes` or into the local copy, so the caller must
// keep `bytes` alive until this returns.
void CloudServer::ServeContent(Connection& connection, const CloudRequest& request, const std::string& id,
                               const std::string& bytes, ContentFault fault) {
    ++mContentStarted;
    int32_t serves = 0;
    bool ignoreRanges = false;
    std::string tag;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Takes the old count, so the first serve sees 0, and the lock gives concurrent replies
        // different numbers. HEAD requests and 416 answers count as serves too.
        serves = mContentServes[id]++;
        ignoreRanges = mbIgnoreRanges;
        auto known = mContentTags.find(id);
        if (known != mContentTags.end())
            tag = known->second;
    }
    if (tag.empty())
        tag = Md5Hex(bytes);
    // The reply's bytes: a view of the content, or a changed copy for a corrupted serve.
    const char* body = bytes.data();
    size_t size = bytes.size();
    std::string corrupted;
    if (size > 0 && (fault.mCorrupt == 2 || (fault.mCorrupt == 1 && serves == 0))) {
        corrupted = bytes;
        // XOR with a nonzero value is sure to change the byte. The tag still comes from the
        // unchanged bytes, so the headers do not give the change away. A range that starts after
        // byte 0 carries none of it.
        corrupted[0] = char(corrupted[0] ^ 0x5a);
        body = corrupted.data();
    }
    std::vector<std::string> headers = {"ETag: \"c-" + tag + "\"", "Accept-Ranges: bytes"};
    int32_t status = 200;
    size_t first = 0, last = 0;
    const CloudRange range =
        ignoreRanges ? CloudRange::eWhole : ReadCloudRange(request.Header("Range"), bytes.size(), first, last);
    if (range == CloudRange::eUnsatisfiable) {
        Log(request, 416);
        connection.Send(CloudReply::Head(416, 0, {"Content-Range: bytes */" + std::to_string(bytes.size())}));
        return;
    }
    if (range == CloudRange::ePart) {
        headers.push_back("Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                          std::to_string(bytes.size()));
        // Both ends are inclusive: 200 to 299 moves the start by 200 and leaves 100 bytes.
        body += first;
        size = last - first + 1;
        status = 206;
    }
    Log(request, status);
    // The head announces the full size whatever the fault, so a client can tell a cut body from a
    // complete one.
    if (!connection.Send(CloudReply::Head(status, size, headers)) || connection.mbHeadOnly)
        return;
    // Comes before the other faults but applies to the first serve only; later serves go on to the
    // tests below. A value of 0 sends the head and no body.
    if (fault.mCloseAfter >= 0 && serves == 0) {
        connection.Send(body, std::min<size_t>(size, size_t(fault.mCloseAfter)));
        return;
    }
    if (fault.mbHold) {
        HoldBody(connection, body, size);
        return;
    }
    if (fault.mbStall) {
        connection.Send(body, std::min<size_t>(size, 16));
        for (int waited = 0; waited < kStallMilliseconds && !mbStop.load(); waited += kPollMilliseconds) {
            if (connection.PeerClosed(kPollMilliseconds))
                return;
        }
        return;
    }
    if (fault.mbTrickle) {
        for (size_t at = 0; at < size; at += kTricklePiece) {
            if (!connection.Send(body + at, std::min(kTricklePiece, size - at)))
                return;
            // This wait sets the pace and also notices a client that has left.
            if (connection.PeerClosed(kTrickleMilliseconds))
                return;
        }
        return;
    }
    connection.Send(body, size);
}

// With 25 bytes, 24 may go out during the hold, as 10, 10 and 4; the loop then just waits, and the
// release sends the last one. A release that comes earlier sends all that is left at once.
void CloudServer::HoldBody(Connection& connection, const char* body, size_t size) {
    const size_t withheld = size > 0 ? size - 1 : 0;
    size_t sent = 0;
    ++mHeldReplies;
    while (!mbHoldReleased.load() && !mbStop.load()) {
        if (sent < withheld) {
            const size_t piece = std::min(kHoldPiece, withheld - sent);
            if (!connection.Send(body + sent, piece))
                return;
            sent += piece;
        }
        if (connection.PeerClosed(kHoldMilliseconds))
            return;
    }
    // On a stop the rest is not sent, so the client sees a body shorter than announced.
    if (!mbStop.load())
        connection.Send(body + sent, size - sent);
}

// ---- Settings ----------------------------------------------------------------------------------------

void CloudServer::SetManifest(const std::string& name, const std::string& body, const std::string& tag) {
    std::lock_guard<std::mutex> lock(mMutex);
    // A name already known keeps its mode and its serve count.
    ManifestSetting& setting = mManifests[name];
    setting.mBody = body;
    setting.mTag = tag;
}

void CloudServer::SetManifestMode(const std::string& name, ManifestMode mode) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Makes an entry with an empty body when the name has none yet.
    mManifests[name].mMode = mode;
}

void CloudServer::SetContent(const std::string& id, const std::string& bytes) {
    // Hashed before taking the lock, so that replies are not held up meanwhile.
    const std::string tag = Md5Hex(bytes);
    std::lock_guard<std::mutex> lock(mMutex);
    // Puts a new string in place and leaves the old one unchanged, so a reply that shares the old
    // one can finish with it. The serve count is not reset.
    mContents[id] = std::make_shared<const std::string>(bytes);
    mContentTags[id] = tag;
}

void CloudServer::SetContentFault(const std::string& id, const ContentFault& fault) {
    std::lock_guard<std::mutex> lock(mMutex);
    mFaults[id] = fault;
    // Starts the count again, so that faults of the first serve apply to the next request.
    mContentServes[id] = 0;
    // One flag serves all ids: setting a fault on any content makes later holds wait again.
    mbHoldReleased = false;
}

// HoldBody reads this flag without mMutex and looks at it after each wait, so held replies go on
// within about 100 ms.
void CloudServer::ReleaseHeld() { mbHoldReleased = true; }

void CloudServer::SetIgnoreRanges(bool ignore) {
    std::lock_guard<std::mutex> lock(mMutex);
    // ServeContent reads this once at its start, so a reply already past that point is not
    // affected.
    mbIgnoreRanges = ignore;
}

void CloudServer::SetContentRedirects(int32_t hops) {
    std::lock_guard<std::mutex> lock(mMutex);
    mRedirectHops = hops;
}

void CloudServer::SetRedirect(const std::string& id, const std::string& location) {
    std::lock_guard<std::mutex> lock(mMutex);
    mRedirects[id] = location;
}

std::vector<CloudRequest> CloudServer::GetRequests() const {
    std::lock_guard<std::mutex> lock(mMutex);
    // Returns a copy made under the lock, which the caller can walk while workers add more
    // requests.
    return mRequests;
}

int32_t CloudServer::CountRequests(const std::string& prefix) const {
    std::lock_guard<std::mutex> lock(mMutex);
    int32_t count = 0;
    // Compares plain text, query included: "/content/a" also counts "/content/ab", and an empty
    // prefix counts every request.
    for (const CloudRequest& request : mRequests)
        count += request.mTarget.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return count;
}

std::string CloudServer::Md5Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    // High half first, so the byte 0x4f becomes "4f"; MD5's 16 bytes give 32 lower-case digits.
    for (unsigned int i = 0; i < length; ++i) {
        text += kDigits[digest[i] >> 4];
        text += kDigits[digest[i] & 15];
    }
    return text;
}
