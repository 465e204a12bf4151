#pragma once
// Zip files for tests and fuzz seeds, laid by minizip's own zip writer (never by the reader under
// test), and small helpers to find and damage their records.
#include "tests/common/FileBytes.h"

#include <minizip/zip.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

struct ZipEntrySpec {
    std::string mName;
    std::string mBytes;
    int mLevel = 6; // 0 stores the entry
};

// False when the writer refused anything.
inline bool WriteZip(const std::string& path, const std::vector<ZipEntrySpec>& entries) {
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    for (const ZipEntrySpec& entry : entries) {
        zip_fileinfo info{};
        const int method = entry.mLevel == 0 ? 0 : Z_DEFLATED;
        ok &= zipOpenNewFileInZip(zip, entry.mName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                  entry.mLevel) == ZIP_OK;
        ok &= zipWriteInFileInZip(zip, entry.mBytes.data(), unsigned(entry.mBytes.size())) == ZIP_OK;
        ok &= zipCloseFileInZip(zip) == ZIP_OK;
    }
    ok &= zipClose(zip, nullptr) == ZIP_OK;
    return ok;
}

// The bytes of a zip laid in a scratch file.
inline std::vector<uint8_t> ZipBytes(const std::vector<ZipEntrySpec>& entries) {
    char path[] = "/tmp/qvzip-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    close(fd);
    std::vector<uint8_t> bytes = WriteZip(path, entries) ? ReadFileBytes(path) : std::vector<uint8_t>();
    unlink(path);
    return bytes;
}

inline uint32_t ZipU32(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}
inline uint16_t ZipU16(const std::vector<uint8_t>& bytes, size_t at) {
    return uint16_t(bytes[at] | bytes[at + 1] << 8);
}
inline void PutZipU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (8 * i));
}

// Offset of the n-th record with the signature (0x04034b50 local header, 0x02014b50 central
// header), or npos.
inline size_t FindZipRecord(const std::vector<uint8_t>& bytes, uint32_t signature, int n) {
    for (size_t at = 0; at + 4 <= bytes.size(); ++at) {
        if (ZipU32(bytes, at) == signature && n-- == 0)
            return at;
    }
    return std::string::npos;
}
constexpr uint32_t kZipLocalHeader = 0x04034b50;
constexpr uint32_t kZipCentralHeader = 0x02014b50;

// Where the n-th entry's stored data starts: after its local header, name and extra field.
inline size_t ZipEntryDataOffset(const std::vector<uint8_t>& bytes, int n) {
    const size_t header = FindZipRecord(bytes, kZipLocalHeader, n);
    return header + 30 + ZipU16(bytes, header + 26) + ZipU16(bytes, header + 28);
}
