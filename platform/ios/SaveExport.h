#pragma once
// The save-data export: another application opens "<export scheme>://<name hash>/<reply scheme>" and
// the game answers with "<reply scheme>://" followed by the save file's bytes as lower-case hex
// pairs. The name hash is the Symbol hash of the file name, in hexadecimal.
//
// What goes out is narrowed to player saves and to callers the game lists: a reply is built only for
// a matched name ending in ".save" (any case) that is a regular file directly in the Documents folder
// (opened without following a link), and only to a reply scheme that is valid URL-scheme syntax and
// listed in the game's allowed schemes. Everything else answers nothing. Log lines name the file and
// its size, never its bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::string_view kExportScheme = "export-qvg-data-dunmarrow100";
// Longest URL the shell takes from the system, in bytes.
inline constexpr size_t kMaxShellURLBytes = 64 * 1024;
// Largest save file an export sends (its reply is twice as long, plus the scheme).
inline constexpr int64_t kMaxExportFileBytes = 16 * 1024 * 1024;

// The text before the first ':' (the whole text when there is none).
std::string_view GetURLScheme(std::string_view url);
// The scheme is exactly the export scheme (case included).
bool IsExportURL(std::string_view url);
// URL-scheme syntax: a letter, then letters, digits, '+', '-' or '.'.
bool IsValidURLScheme(std::string_view scheme);
// `scheme` is valid and equals one entry of the comma-separated `allowed` list (blanks around an
// entry ignored, case kept). An empty list allows nothing.
bool IsReplySchemeAllowed(std::string_view scheme, std::string_view allowed);
// The name ends in ".save", letters in any case.
bool HasSaveFileSuffix(std::string_view name);

struct ExportRequest {
    uint64_t mHash = 0;
    std::string mReplyScheme; // empty when the request names none
};

// Reads an export-scheme URL: the specifier after "scheme:" loses its first two characters (refused
// when it is shorter), the rest splits at '/' into the hash (1 to 16 hex digits and nothing else)
// and the reply scheme (the second part, possibly empty). False, with the reason, otherwise.
bool ParseExportRequest(std::string_view url, ExportRequest& request, std::string& reason);

// The first name in byte order among the folder's entries whose Symbol hash is `hash`; names with a
// byte outside ASCII never match. Empty when none does or the folder cannot be read.
std::string FindExportFileName(const std::string& documentsPath, uint64_t hash);

enum SaveExportResult : int32_t {
    eSaveExportSent,    // `reply` holds the reply URL
    eSaveExportNoMatch, // no file has the requested hash
    eSaveExportRefused, // the request, the file or the reply scheme is not allowed
};

// The export step's file work for one request URL: the file found in `documentsPath` (a folder path
// ending with '/'), checked and read, the reply built. `log` gets one line saying what was done or
// why nothing was (name and size only).
SaveExportResult BuildSaveExportReply(std::string_view url, const std::string& documentsPath,
                                      std::string_view allowedSchemes, std::string& reply, std::string& log);
