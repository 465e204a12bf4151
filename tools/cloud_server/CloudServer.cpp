#include "CloudServer.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kMaxRequestHead = 64 * 1024;
constexpr size_t kMaxRequestBody = 8 * 1024 * 1024;
constexpr int kPollMilliseconds = 50;
constexpr int kStallMilliseconds = 5000;
constexpr size_t kTricklePiece = 64;
constexpr int kTrickleMilliseconds = 50;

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
    case 404:
        return "Not Found";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// A name of one component that stays inside its folder.
bool IsPlainName(const std::string& name) {
    return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

bool ReadFile(const std::string& path, std::string& bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream text;
    text << file.rdbuf();
    bytes = text.str();
    return true;
}

std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> names;
    DIR* folder = opendir(path.c_str());
    if (!folder)
        return names;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        struct stat info;
        if (IsPlainName(name) && stat((path + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode))
            names.push_back(name);
    }
    closedir(folder);
    std::sort(names.begin(), names.end());
    return names;
}

std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

std::string CloudRequest::Header(const char* name) const {
    const size_t length = std::strlen(name);
    for (const std::string& line : mHeaderLines) {
        if (line.size() > length && line[length] == ':' && strncasecmp(line.c_str(), name, length) == 0) {
            size_t start = length + 1;
            while (start < line.size() && line[start] == ' ')
                ++start;
            return line.substr(start);
        }
    }
    return std::string();
}

// One accepted connection, plain or TLS.
struct CloudServer::Connection {
    int mSocket = -1;
    SSL* mpSsl = nullptr;
    const std::atomic<bool>* mpStop = nullptr;

    bool Send(const char* data, size_t size) {
        while (size > 0) {
            if (mpStop->load())
                return false;
            const int sent = mpSsl ? SSL_write(mpSsl, data, int(std::min<size_t>(size, 1 << 20)))
                                   : int(send(mSocket, data, size, MSG_NOSIGNAL));
            if (sent <= 0)
                return false;
            data += sent;
            size -= size_t(sent);
        }
        return true;
    }
    bool Send(const std::string& text) { return Send(text.data(), text.size()); }
    int Receive(char* buffer, size_t size) {
        return mpSsl ? SSL_read(mpSsl, buffer, int(size)) : int(recv(mSocket, buffer, size, 0));
    }
    // Whether the peer closed (waits up to `milliseconds`).
    bool PeerClosed(int milliseconds) {
        pollfd entry{mSocket, POLLIN, 0};
        if (poll(&entry, 1, milliseconds) <= 0)
            return false;
        char byte;
        return recv(mSocket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
    }
};

CloudServer::CloudServer(CloudServerOptions options) : mOptions(std::move(options)) {}

CloudServer::~CloudServer() {
    Stop();
    if (mpTls)
        SSL_CTX_free(static_cast<SSL_CTX*>(mpTls));
}

std::string CloudServer::BaseUrl() const {
    return std::string(mOptions.mbTls ? "https" : "http") + "://127.0.0.1:" + std::to_string(mPort);
}

std::string CloudServer::CaFile() const { return mOptions.mCertFolder + "/ca.pem"; }

bool CloudServer::Start(std::string& error) {
    // A client that leaves mid-reply must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    if (mOptions.mbTls) {
        if (!MakeTestCertificates(mOptions.mCertFolder, mOptions.mbWrongCertName, error))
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
    mListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (mListen < 0 || bind(mListen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(mListen, 16) != 0 || getsockname(mListen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error = std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno);
        return false;
    }
    mPort = ntohs(address.sin_port);
    if (!mOptions.mPortFile.empty()) {
        const std::string temp = mOptions.mPortFile + ".tmp";
        std::ofstream(temp) << mPort << "\n";
        std::rename(temp.c_str(), mOptions.mPortFile.c_str());
    }
    mStartSeconds = NowSeconds();
    mbRunning = true;
    mThread = std::thread([this] { Run(); });
    return true;
}

void CloudServer::Stop() {
    mbStop = true;
    if (mThread.joinable())
        mThread.join();
    if (mListen >= 0) {
        close(mListen);
        mListen = -1;
    }
}

void CloudServer::Wait() {
    if (mThread.joinable())
        mThread.join();
}

bool CloudServer::ShouldStop() const {
    if (mbStop.load())
        return true;
    if (mOptions.mMaxRequests > 0 && mServed >= mOptions.mMaxRequests)
        return true;
    return mOptions.mMaxSeconds > 0.0 && NowSeconds() - mStartSeconds >= mOptions.mMaxSeconds;
}

void CloudServer::Run() {
    while (!ShouldStop()) {
        pollfd entry{mListen, POLLIN, 0};
        if (poll(&entry, 1, kPollMilliseconds) <= 0)
            continue;
        Connection connection;
        connection.mpStop = &mbStop;
        connection.mSocket = accept4(mListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection.mSocket < 0)
            continue;
        timeval limit{5, 0};
        setsockopt(connection.mSocket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        setsockopt(connection.mSocket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
        if (mpTls) {
            connection.mpSsl = SSL_new(static_cast<SSL_CTX*>(mpTls));
            SSL_set_fd(connection.mpSsl, connection.mSocket);
            if (SSL_accept(connection.mpSsl) != 1) {
                ERR_clear_error();
                SSL_free(connection.mpSsl);
                close(connection.mSocket);
                continue;
            }
        }
        Serve(connection);
        if (connection.mpSsl) {
            SSL_shutdown(connection.mpSsl);
            SSL_free(connection.mpSsl);
        }
        shutdown(connection.mSocket, SHUT_RDWR);
        close(connection.mSocket);
    }
    mbRunning = false;
}

bool CloudServer::ReadRequest(Connection& connection, CloudRequest& request) {
    std::string data;
    char buffer[4096];
    size_t headEnd = std::string::npos;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        if (data.size() > kMaxRequestHead)
            return false;
        const int got = connection.Receive(buffer, sizeof(buffer));
        if (got <= 0)
            return false;
        data.append(buffer, size_t(got));
    }
    std::istringstream head(data.substr(0, headEnd));
    std::string line;
    std::getline(head, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    std::istringstream requestLine(line);
    requestLine >> request.mMethod >> request.mTarget;
    while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        request.mHeaderLines.push_back(line);
    }
    request.mBody = data.substr(headEnd + 4);
    const std::string lengthText = request.Header("Content-Length");
    const size_t length = lengthText.empty() ? 0 : size_t(std::strtoull(lengthText.c_str(), nullptr, 10));
    if (length > kMaxRequestBody)
        return false;
    while (request.mBody.size() < length) {
        const int got = connection.Receive(buffer, sizeof(buffer));
        if (got <= 0)
            return false;
        request.mBody.append(buffer, size_t(got));
    }
    request.mBody.resize(length);
    return !request.mMethod.empty();
}

void CloudServer::Serve(Connection& connection) {
    CloudRequest request;
    if (!ReadRequest(connection, request))
        return;
    ++mServed;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mRequests.push_back(request);
    }
    Route(connection, request);
}

namespace {

std::string ReplyHead(int32_t status, size_t length, const std::vector<std::string>& headers) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
    for (const std::string& header : headers)
        head += header + "\r\n";
    head += "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
    return head;
}

} // namespace

void CloudServer::Log(const CloudRequest& request, int32_t status) {
    if (mOptions.mLogPath.empty())
        return;
    std::ofstream log(mOptions.mLogPath, std::ios::app);
    log << request.mMethod << " " << request.mTarget << " " << status << "\n";
}

void CloudServer::Route(Connection& connection, const CloudRequest& request) {
    const std::string& target = request.mTarget;
    auto reply = [&](int32_t status, const std::string& body, const std::vector<std::string>& headers) {
        Log(request, status);
        connection.Send(ReplyHead(status, body.size(), headers) + body);
    };
    const std::string syncfs = "/1/syncfs/";
    if (target.compare(0, syncfs.size(), syncfs) == 0 && target.size() > syncfs.size() + 5 &&
        target.compare(target.size() - 5, 5, ".json") == 0) {
        ServeManifest(connection, request, target.substr(syncfs.size(), target.size() - syncfs.size() - 5));
        return;
    }
    std::string path = target;
    bool hopped = false;
    if (path.compare(0, 5, "/hop/") == 0) {
        const size_t slash = path.find('/', 5);
        const int32_t hops = slash == std::string::npos ? 0 : std::atoi(path.substr(5, slash - 5).c_str());
        const std::string rest = slash == std::string::npos ? "/" : path.substr(slash);
        if (hops > 0) {
            reply(302, std::string(),
                  {"Location: /hop/" + std::to_string(hops - 1) + rest, "ETag: \"hop" + std::to_string(hops) + "\""});
            return;
        }
        path = rest;
        hopped = true;
    }
    if (path.compare(0, 9, "/content/") == 0) {
        const std::string id = path.substr(9);
        std::shared_ptr<const std::string> bytes;
        ContentFault fault;
        bool known = false;
        int32_t redirects = 0;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            auto it = mContents.find(id);
            known = it != mContents.end();
            if (known)
                bytes = it->second;
            auto faultIt = mFaults.find(id);
            if (faultIt != mFaults.end())
                fault = faultIt->second;
            redirects = mRedirects;
        }
        if (known && redirects > 0 && !hopped) {
            reply(302, std::string(),
                  {"Location: /hop/" + std::to_string(redirects - 1) + path,
                   "ETag: \"hop" + std::to_string(redirects) + "\""});
            return;
        }
        if (!known || fault.mbNotFound) {
            reply(404, "no such content\n", {});
            return;
        }
        ServeContent(connection, request, id, *bytes, fault);
        return;
    }
    if (path.compare(0, 7, "/files/") == 0 && !mOptions.mServeFolder.empty()) {
        const size_t slash = path.find('/', 7);
        const std::string folder = slash == std::string::npos ? std::string() : path.substr(7, slash - 7);
        const std::string file = slash == std::string::npos ? std::string() : path.substr(slash + 1);
        std::string bytes;
        if (IsPlainName(folder) && IsPlainName(file) &&
            ReadFile(mOptions.mServeFolder + "/" + folder + "/" + file, bytes)) {
            ServeContent(connection, request, folder + "/" + file, bytes, ContentFault());
            return;
        }
        reply(404, "no such file\n", {});
        return;
    }
    if (path == "/echo") {
        std::string body;
        for (const std::string& line : request.mHeaderLines)
            body += line + "\n";
        body += "\n" + request.mBody;
        reply(200, body, {});
    } else if (path.compare(0, 8, "/status/") == 0) {
        const int32_t status = std::atoi(path.substr(8).c_str());
        const bool bodiless = status == 204 || status == 304 || (status >= 100 && status < 200);
        reply(status, bodiless ? std::string() : "status " + std::to_string(status), {});
    } else if (path == "/cookies") {
        reply(200, "cookies", {"Set-Cookie: a=1", "Set-Cookie: b=2"});
    } else if (path == "/percent") {
        reply(200, "100% %s %d %% %n", {});
    } else if (path == "/to-ftp") {
        reply(302, std::string(), {"Location: ftp://127.0.0.1:" + std::to_string(mPort) + "/x"});
    } else if (path == "/to-file") {
        reply(302, std::string(), {"Location: file:///etc/hostname"});
    } else {
        reply(404, "not found\n", {});
    }
}

std::string CloudServer::FolderManifest(const std::string& name, bool& found) const {
    found = false;
    if (mOptions.mServeFolder.empty() || !IsPlainName(name))
        return std::string();
    const std::string folder = mOptions.mServeFolder + "/" + name;
    struct stat info;
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::string();
    found = true;
    std::vector<Entry> entries;
    for (const std::string& file : ListFolder(folder)) {
        std::string bytes;
        if (!ReadFile(folder + "/" + file, bytes))
            continue;
        entries.push_back(Entry{file, BaseUrl() + "/files/" + name + "/" + file, Md5Hex(bytes), int64_t(bytes.size())});
    }
    return MakeManifest(entries, "fsk-" + name);
}

void CloudServer::ServeManifest(Connection& connection, const CloudRequest& request, const std::string& name) {
    ManifestSetting setting;
    bool set = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        auto it = mManifests.find(name);
        if (it != mManifests.end()) {
            set = true;
            setting = it->second;
            ++it->second.mServes;
        }
    }
    if (!set || setting.mBody.empty()) {
        bool found = false;
        const std::string body = FolderManifest(name, found);
        if (found) {
            setting.mBody = body;
            set = true;
        }
    }
    auto reply = [&](int32_t status, const std::string& body, const std::vector<std::string>& headers) {
        Log(request, status);
        connection.Send(ReplyHead(status, body.size(), headers) + body);
    };
    if (!set || setting.mMode == ManifestMode::eNotFound) {
        reply(404, "{\"error\": \"no such file system\"}", {});
        return;
    }
    if (setting.mMode == ManifestMode::eServerError) {
        reply(500, "{\"error\": \"the service failed\"}", {});
        return;
    }
    std::string tag = setting.mTag.empty() ? Md5Hex(setting.mBody) : setting.mTag;
    std::vector<std::string> headers;
    switch (setting.mMode) {
    case ManifestMode::eNewTag:
        headers.push_back("ETag: \"" + tag + "-" + std::to_string(setting.mServes) + "\"");
        break;
    case ManifestMode::eWeakTag:
        headers.push_back("ETag: W/\"" + tag + "\"");
        break;
    case ManifestMode::eNoTag:
        break;
    default:
        headers.push_back("ETag: \"" + tag + "\"");
        if (request.Header("If-None-Match") == "\"" + tag + "\"") {
            reply(304, std::string(), headers);
            return;
        }
        break;
    }
    if (setting.mMode == ManifestMode::eTruncated) {
        Log(request, 200);
        const std::string head = "HTTP/1.1 200 OK\r\n" + headers[0] +
                                 "\r\nContent-Length: " + std::to_string(setting.mBody.size() + 100) +
                                 "\r\nConnection: close\r\n\r\n";
        connection.Send(head + setting.mBody);
        return;
    }
    if (setting.mMode == ManifestMode::eNotJson) {
        reply(200, "this is not a manifest <", headers);
        return;
    }
    if (setting.mMode == ManifestMode::eEmpty) {
        reply(200, std::string(), headers);
        return;
    }
    reply(200, setting.mBody, headers);
}

void CloudServer::ServeContent(Connection& connection, const CloudRequest& request, const std::string& id,
                               const std::string& bytes, ContentFault fault) {
    ++mContentStarted;
    int32_t serves = 0;
    bool ignoreRanges = false;
    std::string tag;
    {
        std::lock_guard<std::mutex> lock(mMutex);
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
        corrupted[0] = char(corrupted[0] ^ 0x5a);
        body = corrupted.data();
    }
    std::vector<std::string> headers = {"ETag: \"c-" + tag + "\""};
    int32_t status = 200;
    const std::string range = request.Header("Range");
    if (!range.empty() && !ignoreRanges && range.compare(0, 6, "bytes=") == 0) {
        const size_t from = size_t(std::strtoull(range.c_str() + 6, nullptr, 10));
        if (from >= bytes.size()) {
            Log(request, 416);
            connection.Send(ReplyHead(416, 0, {"Content-Range: bytes */" + std::to_string(bytes.size())}));
            return;
        }
        headers.push_back("Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(bytes.size() - 1) +
                          "/" + std::to_string(bytes.size()));
        body += from;
        size -= from;
        status = 206;
    }
    Log(request, status);
    if (!connection.Send(ReplyHead(status, size, headers)))
        return;
    if (fault.mCloseAfter >= 0 && serves == 0) {
        connection.Send(body, std::min<size_t>(size, size_t(fault.mCloseAfter)));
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
            if (connection.PeerClosed(kTrickleMilliseconds))
                return;
        }
        return;
    }
    connection.Send(body, size);
}

void CloudServer::SetManifest(const std::string& name, const std::string& body, const std::string& tag) {
    std::lock_guard<std::mutex> lock(mMutex);
    ManifestSetting& setting = mManifests[name];
    setting.mBody = body;
    setting.mTag = tag;
}

void CloudServer::SetManifestMode(const std::string& name, ManifestMode mode) {
    std::lock_guard<std::mutex> lock(mMutex);
    mManifests[name].mMode = mode;
}

void CloudServer::SetContent(const std::string& id, const std::string& bytes) {
    const std::string tag = Md5Hex(bytes);
    std::lock_guard<std::mutex> lock(mMutex);
    mContents[id] = std::make_shared<const std::string>(bytes);
    mContentTags[id] = tag;
}

void CloudServer::SetContentFault(const std::string& id, const ContentFault& fault) {
    std::lock_guard<std::mutex> lock(mMutex);
    mFaults[id] = fault;
    mContentServes[id] = 0;
}

void CloudServer::SetIgnoreRanges(bool ignore) {
    std::lock_guard<std::mutex> lock(mMutex);
    mbIgnoreRanges = ignore;
}

void CloudServer::SetContentRedirects(int32_t hops) {
    std::lock_guard<std::mutex> lock(mMutex);
    mRedirects = hops;
}

std::vector<CloudRequest> CloudServer::GetRequests() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRequests;
}

int32_t CloudServer::CountRequests(const std::string& prefix) const {
    std::lock_guard<std::mutex> lock(mMutex);
    int32_t count = 0;
    for (const CloudRequest& request : mRequests)
        count += request.mTarget.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return count;
}

std::string CloudServer::MakeManifest(const std::vector<Entry>& entries, const std::string& fsk) {
    std::string text = "{\"fsk\": " + JsonText(fsk) + ", \"objects\": [";
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        text += std::string(i ? ", " : "") + "{\"name\": " + JsonText(entry.mName) +
                ", \"url\": " + JsonText(entry.mUrl) + ", \"md5\": " + JsonText(entry.mMd5) +
                ", \"content-length\": " + std::to_string(entry.mSize) + "}";
    }
    return text + "]}";
}

std::string CloudServer::Md5Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += kDigits[digest[i] >> 4];
        text += kDigits[digest[i] & 15];
    }
    return text;
}
