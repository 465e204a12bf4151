// Save-export fuzzer: the input lays out a Documents folder, then gives a request URL; the export's
// file work runs over them with the reply schemes "replyapp" and "r.2+x" allowed. Whatever the input,
// a reply may only go to an allowed scheme and carry a regular ".save" file directly in the folder,
// byte for byte; anything else must answer nothing. A broken promise traps.
//
// Input: a count byte (files = count % 6), then per file a kind byte (% 4: 0 regular file, 1 link to a
// regular file outside the folder, 2 folder, 3 named pipe), a name length byte (% 24 + 1) and the
// name ('/' and NUL become '_'), a content length byte (% 32) and the content; the rest is the URL.
// MakeUrlExportSeeds writes seeds in that form; tests/platform/UrlExportFuzzReplayTest replays them.
#include "core/Symbol.h"
#include "platform/ios/SaveExport.h"

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kUrlExportAllowed = "replyapp, r.2+x";

struct UrlExportReader {
    const uint8_t* mpData;
    size_t mSize;
    size_t mAt = 0;
    bool Byte(uint8_t& out) {
        if (mAt >= mSize)
            return false;
        out = mpData[mAt++];
        return true;
    }
    bool Bytes(size_t count, std::string& out) {
        if (mSize - mAt < count)
            return false;
        out.assign(reinterpret_cast<const char*>(mpData + mAt), count);
        mAt += count;
        return true;
    }
};

bool WriteUrlExportFile(const std::string& path, const std::string& bytes) {
    const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    close(fd);
    return ok;
}

int RemoveUrlExportEntry(const char* path, const struct stat*, int, struct FTW*) {
    remove(path);
    return 0;
}

// Lays the files the input describes; answers the rest of the input as the URL.
std::string LayUrlExportFolder(UrlExportReader& in, const std::string& root) {
    uint8_t count = 0;
    if (!in.Byte(count))
        return std::string();
    const std::string docs = root + "docs/";
    for (int32_t i = 0; i < count % 6; ++i) {
        uint8_t kind = 0;
        uint8_t nameLength = 0;
        uint8_t contentLength = 0;
        std::string name;
        std::string content;
        if (!in.Byte(kind) || !in.Byte(nameLength) || !in.Bytes(nameLength % 24 + 1, name) || !in.Byte(contentLength) ||
            !in.Bytes(contentLength % 32, content))
            return std::string();
        for (char& c : name) {
            if (c == '/' || c == '\0')
                c = '_';
        }
        if (name == "." || name == "..")
            name = "_" + name;
        const std::string path = docs + name;
        switch (kind % 4) {
        case 0:
            WriteUrlExportFile(path, content);
            break;
        case 1: {
            const std::string target = root + "outside" + std::to_string(i) + ".save";
            if (WriteUrlExportFile(target, content) && symlink(target.c_str(), path.c_str()) != 0)
                remove(target.c_str());
            break;
        }
        case 2:
            mkdir(path.c_str(), 0700);
            break;
        default:
            mkfifo(path.c_str(), 0600);
            break;
        }
    }
    std::string url;
    in.Bytes(in.mSize - in.mAt, url);
    return url;
}

std::string UrlExportHex(const std::string& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

// The promises of a reply: an allowed scheme, a regular ".save" file in the folder, its bytes.
void CheckUrlExportReply(const std::string& url, const std::string& docs, const std::string& reply) {
    ExportRequest request;
    std::string reason;
    if (!ParseExportRequest(url, request, reason) || !IsReplySchemeAllowed(request.mReplyScheme, kUrlExportAllowed))
        __builtin_trap();
    const std::string name = FindExportFileName(docs, request.mHash);
    struct stat info;
    if (name.empty() || !HasSaveFileSuffix(name) || lstat((docs + name).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        __builtin_trap();
    std::string content;
    if (FILE* file = std::fopen((docs + name).c_str(), "rb")) {
        char buffer[64];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
            content.append(buffer, got);
        std::fclose(file);
    }
    if (reply != request.mReplyScheme + "://" + UrlExportHex(content))
        __builtin_trap();
}

} // namespace

std::vector<std::vector<uint8_t>> MakeUrlExportSeeds();

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char pattern[] = "/tmp/qvurl-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made)
        return 0;
    const std::string root = std::string(made) + "/";
    const std::string docs = root + "docs/";
    mkdir(docs.c_str(), 0700);
    UrlExportReader in{data, size};
    const std::string url = LayUrlExportFolder(in, root);
    std::string reply;
    std::string log;
    const SaveExportResult result = BuildSaveExportReply(url, docs, kUrlExportAllowed, reply, log);
    if (result == eSaveExportSent)
        CheckUrlExportReply(url, docs, reply);
    else if (!reply.empty())
        __builtin_trap();
    if (log.empty())
        __builtin_trap();
    nftw(root.c_str(), &RemoveUrlExportEntry, 16, FTW_DEPTH | FTW_PHYS);
    return 0;
}

namespace {

struct UrlExportSeedFile {
    uint8_t mKind;
    std::string mName;
    std::string mContent;
};

std::vector<uint8_t> UrlExportSeed(const std::vector<UrlExportSeedFile>& files, const std::string& url) {
    std::vector<uint8_t> out;
    out.push_back(uint8_t(files.size()));
    for (const UrlExportSeedFile& file : files) {
        out.push_back(file.mKind);
        out.push_back(uint8_t(file.mName.size() - 1));
        out.insert(out.end(), file.mName.begin(), file.mName.end());
        out.push_back(uint8_t(file.mContent.size()));
        out.insert(out.end(), file.mContent.begin(), file.mContent.end());
    }
    out.insert(out.end(), url.begin(), url.end());
    return out;
}

std::string UrlExportRequest(const char* name, const char* scheme) {
    char hash[24];
    std::snprintf(hash, sizeof(hash), "%" PRIx64, Symbol(name).mCrc64);
    return std::string(kExportScheme) + "://" + hash + "/" + scheme;
}

} // namespace

// A sent export, a case-folded twin, and each kind of file and reply the export refuses.
std::vector<std::vector<uint8_t>> MakeUrlExportSeeds() {
    const std::string save(std::string("\x00\xAB\x10", 3));
    std::vector<std::vector<uint8_t>> seeds;
    seeds.push_back(UrlExportSeed({{0, "save1.save", save}}, UrlExportRequest("save1.save", "replyapp")));
    seeds.push_back(
        UrlExportSeed({{0, "Save1.SAVE", "\x01"}, {0, "save1.save", save}}, UrlExportRequest("save1.save", "r.2+x")));
    seeds.push_back(UrlExportSeed({{1, "link.save", save}}, UrlExportRequest("link.save", "replyapp")));
    seeds.push_back(UrlExportSeed({{2, "dir.save", ""}}, UrlExportRequest("dir.save", "replyapp")));
    seeds.push_back(UrlExportSeed({{3, "pipe.save", ""}}, UrlExportRequest("pipe.save", "replyapp")));
    seeds.push_back(UrlExportSeed({{0, "notes.txt", "text"}}, UrlExportRequest("notes.txt", "replyapp")));
    seeds.push_back(UrlExportSeed({{0, "save1.save", save}}, UrlExportRequest("save1.save", "otherapp")));
    seeds.push_back(UrlExportSeed({{0, "save1.save", save}}, std::string(kExportScheme) + "://"));
    return seeds;
}
