/*
 * Answers a URL that asks for a save file by building a reply URL with the file's bytes in
 * hexadecimal. BuildSaveExportReply runs the steps in order: parse the request, check the reply
 * scheme against the allowed list, find the file whose name has the requested hash, check its
 * suffix, then read it. The first step that fails ends the work with an empty reply and one log
 * line. Nothing is sent from here; reply and log go back to the caller.
 */
#include "platform/ios/SaveExport.h"

#include "core/Symbol.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

int32_t HexValue(char c) {
    if (IsAsciiDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool IsAsciiName(const char* name) {
    // Read as unsigned because plain char may be signed, where a byte such as 0xC3 would be
    // negative and pass the test.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        if (*p >= 0x80)
            return false;
    }
    return true;
}

// Printable form of a name for a log line: bytes outside printable ASCII become '?', and a long text
// is cut after kMaxLoggedChars characters.
constexpr size_t kMaxLoggedChars = 80;

std::string Printable(std::string_view text) {
    std::string out(text.substr(0, kMaxLoggedChars));
    if (text.size() > kMaxLoggedChars)
        out += "...";
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            c = '?';
    }
    return out;
}

enum ReadOutcome { eReadOk, eReadNotRegular, eReadTooLarge, eReadFailed };

// The file `name` directly in the folder, opened without following a link and without blocking on
// a device or a pipe, read whole when it is a regular file of at most kMaxExportFileBytes.
ReadOutcome ReadExportFile(const std::string& folder, const std::string& name, std::vector<uint8_t>& bytes) {
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return eReadFailed;
    const int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // Saved at once, since close may change errno before it is examined.
    const int openError = errno;
    close(dir);
    // O_NOFOLLOW makes opening a link fail with ELOOP, so a link is reported as not regular
    // instead of unreadable.
    if (fd < 0)
        return openError == ELOOP ? eReadNotRegular : eReadFailed;
    struct stat info;
    ReadOutcome outcome = eReadOk;
    if (fstat(fd, &info) != 0)
        outcome = eReadFailed;
    else if (!S_ISREG(info.st_mode))
        outcome = eReadNotRegular;
    else if (info.st_size > kMaxExportFileBytes)
        outcome = eReadTooLarge;
    // Read to the end, never past the limit: the file may have grown since fstat.
    bytes.clear();
    if (outcome == eReadOk)
        bytes.reserve(size_t(info.st_size));
    uint8_t chunk[16384];
    while (outcome == eReadOk) {
        const ssize_t got = read(fd, chunk, sizeof(chunk));
        // A signal interrupted the read before it delivered any data, so it is tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            outcome = eReadFailed;
            break;
        }
        if (got == 0)
            break;
        // Tested before the chunk is added, so bytes never exceeds the limit; a file of exactly
        // the limit passes. On an outcome other than eReadOk, bytes may hold part of a file and is
        // not to be used.
        if (int64_t(bytes.size()) + got > kMaxExportFileBytes) {
            outcome = eReadTooLarge;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    close(fd);
    return outcome;
}

std::string Refusal(std::string_view why) { return "Export refused: " + std::string(why); }

} // namespace

std::string_view GetURLScheme(std::string_view url) {
    const size_t colon = url.find(':');
    return colon == std::string_view::npos ? url : url.substr(0, colon);
}

// The colon is tested separately because GetURLScheme returns the whole text when there is none.
// Without that test the bare scheme name would pass, and the substr in ParseExportRequest would
// start past the end and throw.
bool IsExportURL(std::string_view url) {
    return url.find(':') != std::string_view::npos && GetURLScheme(url) == kExportScheme;
}

bool IsValidURLScheme(std::string_view scheme) {
    if (scheme.empty() || !IsAsciiLetter(scheme.front()))
        return false;
    for (char c : scheme) {
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

bool IsReplySchemeAllowed(std::string_view scheme, std::string_view allowed) {
    // Checking the form first keeps an empty scheme from matching an empty entry, as in the list
    // "a,,b".
    if (!IsValidURLScheme(scheme))
        return false;
    while (!allowed.empty()) {
        const size_t comma = allowed.find(',');
        // With "game, tool" the entries are "game" and "tool"; when no comma is left, substr takes
        // all that remains. Matching is exact, case included.
        const std::string_view entry = Trim(allowed.substr(0, comma));
        if (entry == scheme)
            return true;
        if (comma == std::string_view::npos)
            break;
        allowed.remove_prefix(comma + 1);
    }
    return false;
}

bool HasSaveFileSuffix(std::string_view name) {
    static constexpr std::string_view kSuffix = ".save";
    if (name.size() < kSuffix.size())
        return false;
    const std::string_view tail = name.substr(name.size() - kSuffix.size());
    for (size_t i = 0; i < kSuffix.size(); ++i) {
        const char c = tail[i];
        // Folded by hand for ASCII letters alone, so "SLOT1.SAVE" passes whatever the locale.
        const char lower = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        if (lower != kSuffix[i])
            return false;
    }
    return true;
}

bool ParseExportRequest(std::string_view url, ExportRequest& request, std::string& reason) {
    request = ExportRequest();
    if (url.size() > kMaxShellURLBytes) {
        reason = "URL longer than " + std::to_string(kMaxShellURLBytes) + " bytes";
        return false;
    }
    if (!IsExportURL(url)) {
        reason = "not the export scheme";
        return false;
    }
    // Take a URL that continues with "//1f/game/x" after its colon: two characters are dropped,
    // "1f" is the hash and "game" the reply scheme, and the text after the next slash is ignored.
    std::string_view rest = url.substr(kExportScheme.size() + 1);
    if (rest.size() < 2) {
        reason = "no file hash";
        return false;
    }
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    const std::string_view hash = rest.substr(0, slash);
    // Sixteen digits of four bits fill the 64-bit value exactly, so the shift below cannot lose a
    // digit.
    if (hash.empty() || hash.size() > 16) {
        reason = "file hash of " + std::to_string(hash.size()) + " characters";
        return false;
    }
    uint64_t value = 0;
    for (char c : hash) {
        const int32_t digit = HexValue(c);
        if (digit < 0) {
            reason = "file hash is not hexadecimal";
            return false;
        }
        // For "1f" the value is 1, then 1 * 16 + 15 = 31.
        value = (value << 4) | uint64_t(digit);
    }
    request.mHash = value;
    // Without a slash the reply scheme stays empty, which IsReplySchemeAllowed refuses.
    if (slash != std::string_view::npos) {
        const std::string_view scheme = rest.substr(slash + 1);
        request.mReplyScheme = std::string(scheme.substr(0, scheme.find('/')));
    }
    return true;
}

std::string FindExportFileName(const std::string& documentsPath, uint64_t hash) {
    DIR* dir = opendir(documentsPath.c_str());
    if (!dir)
        return std::string();
    // The smallest matching name, so the answer is the first in name order whatever the listing.
    std::string best;
    bool found = false;
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (!std::strcmp(name, ".") || !std::strcmp(name, "..") || !IsAsciiName(name))
            continue;
        // The kind of entry is not looked at here: a folder may match, and the later steps refuse
        // it.
        if (Symbol(name).mCrc64 != hash)
            continue;
        // The found flag is needed because no name sorts before the empty best, so the first match
        // would otherwise never be taken.
        if (!found || std::strcmp(name, best.c_str()) < 0)
            best = name;
        found = true;
    }
    closedir(dir);
    return best;
}

SaveExportResult BuildSaveExportReply(std::string_view url, const std::string& documentsPath,
                                      std::string_view allowedSchemes, std::string& reply, std::string& log) {
    reply.clear();
    ExportRequest request;
    std::string reason;
    if (!ParseExportRequest(url, request, reason)) {
        log = Refusal(reason);
        return eSaveExportRefused;
    }
    // Checked before the folder is opened, so a refused scheme causes no file access.
    if (!IsReplySchemeAllowed(request.mReplyScheme, allowedSchemes)) {
        log = Refusal("reply scheme \"" + Printable(request.mReplyScheme) + "\" is not allowed");
        return eSaveExportRefused;
    }
    const std::string name = FindExportFileName(documentsPath, request.mHash);
    if (name.empty()) {
        log = "Export: no file matches the requested hash";
        return eSaveExportNoMatch;
    }
    if (!HasSaveFileSuffix(name)) {
        log = Refusal("\"" + Printable(name) + "\" is not a save file");
        return eSaveExportRefused;
    }
    std::vector<uint8_t> bytes;
    switch (ReadExportFile(documentsPath, name, bytes)) {
    case eReadOk:
        break;
    case eReadNotRegular:
        log = Refusal("\"" + Printable(name) + "\" is not a regular file");
        return eSaveExportRefused;
    case eReadTooLarge:
        log = Refusal("\"" + Printable(name) + "\" is larger than " + std::to_string(kMaxExportFileBytes) + " bytes");
        return eSaveExportRefused;
    case eReadFailed:
        log = Refusal("\"" + Printable(name) + "\" cannot be read");
        return eSaveExportRefused;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    reply.reserve(request.mReplyScheme.size() + 2 * bytes.size() + 4);
    reply = request.mReplyScheme;
    reply += "://";
    for (uint8_t byte : bytes) {
        // The high half comes first: byte 0xA5 becomes "a5".
        reply += kHex[byte >> 4];
        reply += kHex[byte & 15];
    }
    // The name can still hold control characters, hence Printable; the scheme has passed
    // IsValidURLScheme and holds only letters, digits, '+', '-' and '.'.
    log = "Export: \"" + Printable(name) + "\", " + std::to_string(bytes.size()) + " bytes, to " + request.mReplyScheme;
    return eSaveExportSent;
}
