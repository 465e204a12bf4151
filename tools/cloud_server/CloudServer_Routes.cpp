// The service's routes: a table of path prefixes, each with its handler and the methods it takes.
// The manifests, the serve folder's files (kept inside it, links resolved) and the test routes.
#include "CloudServer_local.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

// A name of one component that stays inside its folder.
bool IsPlainName(const std::string& name) {
    // The leading-dot test turns away "." and ".." along with hidden files. A NUL is refused
    // because ServedPath passes the name on through c_str(), which would stop there and open
    // something other than the name checked.
    return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

bool ReadFile(const std::string& path, std::string& bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream text;
    // An empty file sets the failbit of `text`, but str() still gives an empty string, so the
    // result is true with no bytes.
    text << file.rdbuf();
    bytes = text.str();
    return true;
}

// The outer quotes are part of the result, so callers add none: a"b comes out as "a\"b".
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

// The first matching row wins. No prefix here begins another, so the order is free; a row that
// breaks this must stand below the longer prefix.
const CloudServer::Route CloudServer::kRoutes[] = {
    {"/1/syncfs/", false, false, &CloudServer::RouteManifest}, {"/content/", false, false, &CloudServer::RouteContent},
    {"/files/", false, false, &CloudServer::RouteFiles},       {"/hop/", false, false, &CloudServer::RouteHop},
    {"/moved/", false, false, &CloudServer::RouteMoved},       {"/echo", true, true, &CloudServer::RouteEcho},
    {"/status/", false, false, &CloudServer::RouteStatus},     {"/cookies", true, false, &CloudServer::RouteFixed},
    {"/percent", true, false, &CloudServer::RouteFixed},       {"/to-ftp", true, false, &CloudServer::RouteFixed},
    {"/to-file", true, false, &CloudServer::RouteFixed},
};

// RouteHop calls back in here with `hopped` true once its chain is used up, and RouteContent reads
// the flag so as not to start another. A handler gets the whole path and what follows the prefix:
// "/files/demo/a.txt" gives "demo/a.txt".
void CloudServer::Dispatch(Connection& connection, const CloudRequest& request, const std::string& path, bool hopped) {
    for (const Route& route : kRoutes) {
        const size_t length = std::char_traits<char>::length(route.mPrefix);
        // A path shorter than the prefix compares unequal, so the substr below stays in range. An
        // exact row needs equal lengths too: "/echo/x" fails here and ends in the 404.
        if (path.compare(0, length, route.mPrefix) != 0 || (route.mbExact && path.size() != length))
            continue;
        // The service is download-only: what would change it is not allowed.
        if (!route.mbAnyMethod && request.mMethod != "GET" && request.mMethod != "HEAD") {
            Reply(connection, request, 405, "method not allowed\n", {"Allow: GET, HEAD"});
            return;
        }
        (this->*route.mHandler)(connection, request, path, path.substr(length), hopped);
        return;
    }
    Reply(connection, request, 404, "not found\n", {});
}

void CloudServer::RouteManifest(Connection& connection, const CloudRequest& request, const std::string&,
                                const std::string& rest, bool) {
    const std::string suffix = ".json";
    // The size test refuses a bare ".json" and keeps the subtraction from wrapping; "demo.json"
    // goes on as "demo".
    if (rest.size() <= suffix.size() || rest.compare(rest.size() - suffix.size(), suffix.size(), suffix) != 0) {
        Reply(connection, request, 404, "not found\n", {});
        return;
    }
    ServeManifest(connection, request, rest.substr(0, rest.size() - suffix.size()));
}

// "/hop/2/content/x" redirects to "/hop/1/content/x", that to "/hop/0/content/x", and the last is
// dispatched as "/content/x". The count lives in the URL, so nothing is kept between requests.
void CloudServer::RouteHop(Connection& connection, const CloudRequest& request, const std::string&,
                           const std::string& rest, bool) {
    const size_t slash = rest.find('/');
    // Without a second slash, as in "/hop/3", the count is 0 and the target "/", which no route
    // matches: a 404.
    const int32_t hops = slash == std::string::npos ? 0 : std::atoi(rest.substr(0, slash).c_str());
    const std::string target = slash == std::string::npos ? "/" : rest.substr(slash);
    if (hops > 0) {
        Reply(connection, request, 302, std::string(),
              {"Location: /hop/" + std::to_string(hops - 1) + target, "ETag: \"hop" + std::to_string(hops) + "\""});
        return;
    }
    Dispatch(connection, request, target, true);
}

void CloudServer::RouteMoved(Connection& connection, const CloudRequest& request, const std::string&,
                             const std::string& rest, bool) {
    std::string location;
    {
        // The target is copied under the lock and the reply sent after it, so a slow client holds
        // up no one waiting for mMutex.
        std::lock_guard<std::mutex> lock(mMutex);
        auto it = mRedirects.find(rest);
        if (it != mRedirects.end())
            location = it->second;
    }
    if (location.empty())
        Reply(connection, request, 404, "no such redirect\n", {});
    else
        Reply(connection, request, 302, "moved\n", {"Location: " + location});
}

void CloudServer::RouteContent(Connection& connection, const CloudRequest& request, const std::string& path,
                               const std::string& id, bool hopped) {
    std::shared_ptr<const std::string> bytes;
    ContentFault fault;
    bool known = false;
    int32_t redirects = 0;
    {
        // The shared pointer keeps the bytes alive after the unlock, even if the map's entry is
        // replaced meanwhile.
        std::lock_guard<std::mutex> lock(mMutex);
        auto it = mContents.find(id);
        known = it != mContents.end();
        if (known)
            bytes = it->second;
        auto faultIt = mFaults.find(id);
        if (faultIt != mFaults.end())
            fault = faultIt->second;
        redirects = mRedirectHops;
    }
    // With mRedirectHops at 2 the client is sent to /hop/1, then /hop/0, then gets the content:
    // two redirects. Without the `hopped` test the chain would start again each time. As this
    // comes before the fault's 404, a known id with that fault fails only at the chain's end.
    if (known && redirects > 0 && !hopped) {
        Reply(connection, request, 302, std::string(),
              {"Location: /hop/" + std::to_string(redirects - 1) + path,
               "ETag: \"hop" + std::to_string(redirects) + "\""});
        return;
    }
    if (!known || fault.mbNotFound) {
        Reply(connection, request, 404, "no such content\n", {});
        return;
    }
    ServeContent(connection, request, id, *bytes, fault);
}

std::string CloudServer::ServedPath(const std::string& relative) const {
    if (mServeRoot.empty())
        return std::string();
    char resolved[PATH_MAX];
    // realpath fails for a missing file and resolves links, so the test below sees the real place.
    // mServeRoot must itself be a resolved path, or nothing would match it.
    if (!realpath((mServeRoot + "/" + relative).c_str(), resolved))
        return std::string();
    const std::string path = resolved;
    // The slash test keeps siblings out: with the root "/srv/a", "/srv/ab/x" shares the prefix but
    // has a 'b' where the slash must be. The size test refuses the root itself and keeps the index
    // in range.
    if (path.size() <= mServeRoot.size() || path.compare(0, mServeRoot.size(), mServeRoot) != 0 ||
        path[mServeRoot.size()] != '/')
        return std::string();
    return path;
}

void CloudServer::RouteFiles(Connection& connection, const CloudRequest& request, const std::string&,
                             const std::string& rest, bool) {
    const size_t slash = rest.find('/');
    const std::string folder = slash == std::string::npos ? std::string() : rest.substr(0, slash);
    const std::string file = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    std::string bytes;
    struct stat info;
    // One folder level is served: "a/b/c.txt" splits into "a" and "b/c.txt", which is no plain
    // name. Without a slash both parts are empty and fail too.
    const std::string path = IsPlainName(folder) && IsPlainName(file) ? ServedPath(folder + "/" + file) : std::string();
    if (!path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ReadFile(path, bytes)) {
        ServeContent(connection, request, folder + "/" + file, bytes, ContentFault());
        return;
    }
    Reply(connection, request, 404, "no such file\n", {});
}

void CloudServer::RouteEcho(Connection& connection, const CloudRequest& request, const std::string&, const std::string&,
                            bool) {
    std::string body;
    for (const std::string& line : request.mHeaderLines)
        body += line + "\n";
    body += "\n" + request.mBody;
    Reply(connection, request, 200, body, {});
}

void CloudServer::RouteStatus(Connection& connection, const CloudRequest& request, const std::string&,
                              const std::string& rest, bool) {
    const int32_t status = std::atoi(rest.c_str());
    // HTTP allows no body on these replies; a client could take one for the start of the next
    // reply.
    const bool bodiless = status == 204 || status == 304 || (status >= 100 && status < 200);
    Reply(connection, request, status, bodiless ? std::string() : "status " + std::to_string(status), {});
}

// The last branch takes whatever path is not named above it, so a new row in kRoutes for this
// handler needs its own branch.
void CloudServer::RouteFixed(Connection& connection, const CloudRequest& request, const std::string& path,
                             const std::string&, bool) {
    if (path == "/cookies")
        Reply(connection, request, 200, "cookies", {"Set-Cookie: a=1", "Set-Cookie: b=2"});
    else if (path == "/percent")
        Reply(connection, request, 200, "100% %s %d %% %n", {});
    else if (path == "/to-ftp")
        Reply(connection, request, 302, std::string(), {"Location: ftp://127.0.0.1:" + std::to_string(mPort) + "/x"});
    else
        Reply(connection, request, 302, std::string(), {"Location: file:///etc/hostname"});
}

// ---- Manifests ---------------------------------------------------------------------------------------

std::string CloudServer::FolderManifest(const std::string& name, bool& found) const {
    // `found` tells a folder with no files, which still gives a valid manifest with an empty list,
    // from no folder at all.
    found = false;
    if (!IsPlainName(name))
        return std::string();
    const std::string folder = ServedPath(name);
    struct stat info;
    if (folder.empty() || stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::string();
    found = true;
    std::vector<std::string> files;
    if (DIR* listing = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(listing)) {
            const std::string file = entry->d_name;
            // Each file as the files route would serve it: links that leave the folder are not listed.
            const std::string path = IsPlainName(file) ? ServedPath(name + "/" + file) : std::string();
            if (!path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
                files.push_back(file);
        }
        closedir(listing);
    }
    // readdir promises no order. ServeManifest uses the body's MD5 as the tag when none is set, so
    // unsorted names could change the tag of an unchanged folder.
    std::sort(files.begin(), files.end());
    std::vector<Entry> entries;
    for (const std::string& file : files) {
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
            // The copy is taken before the count goes up, so the suffix eNewTag adds is the number
            // of serves before this one. The count must go up in the map's entry, not in the copy.
            setting = it->second;
            ++it->second.mServes;
        }
    }
    // Done outside the lock, since it reads and hashes the folder's files. Only the body is filled
    // in, so a mode or tag set for the name still applies to the folder's manifest.
    if (!set || setting.mBody.empty()) {
        bool found = false;
        const std::string body = FolderManifest(name, found);
        if (found) {
            setting.mBody = body;
            set = true;
        }
    }
    if (!set || setting.mMode == ManifestMode::eNotFound) {
        Reply(connection, request, 404, "{\"error\": \"no such file system\"}", {});
        return;
    }
    if (setting.mMode == ManifestMode::eServerError) {
        Reply(connection, request, 500, "{\"error\": \"the service failed\"}", {});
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
    // eTruncated, eNotJson and eEmpty come through here as well, so a client that already sends
    // the current tag gets a 304 instead of the broken body.
    default:
        headers.push_back("ETag: \"" + tag + "\"");
        if (request.Header("If-None-Match") == "\"" + tag + "\"") {
            Reply(connection, request, 304, std::string(), headers);
            return;
        }
        break;
    }
    // The length promises 100 bytes more than are sent: a body of 50 bytes is announced as 150.
    // headers[0] exists because this mode passed through the default case above. The reply goes
    // out past Reply, so logging and the HEAD case are handled here.
    if (setting.mMode == ManifestMode::eTruncated) {
        Log(request, 200);
        const std::string head = "HTTP/1.1 200 OK\r\n" + headers[0] +
                                 "\r\nContent-Length: " + std::to_string(setting.mBody.size() + 100) +
                                 "\r\nConnection: close\r\n\r\n";
        connection.Send(connection.mbHeadOnly ? head : head + setting.mBody);
        return;
    }
    if (setting.mMode == ManifestMode::eNotJson) {
        Reply(connection, request, 200, "this is not a manifest <", headers);
        return;
    }
    if (setting.mMode == ManifestMode::eEmpty) {
        Reply(connection, request, 200, std::string(), headers);
        return;
    }
    Reply(connection, request, 200, setting.mBody, headers);
}

std::string CloudServer::MakeManifest(const std::vector<Entry>& entries, const std::string& fsk) {
    std::string text = "{\"fsk\": " + JsonText(fsk) + ", \"objects\": [";
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        // The separator goes before each object but the first, so the list has no trailing comma,
        // which JSON forbids.
        text += std::string(i ? ", " : "") + "{\"name\": " + JsonText(entry.mName) +
                ", \"url\": " + JsonText(entry.mUrl) + ", \"md5\": " + JsonText(entry.mMd5) +
                ", \"content-length\": " + std::to_string(entry.mSize) + "}";
    }
    return text + "]}";
}
