#include "net/detail/HttpFileSink.h"

#include "core/FileInterface.h"
#include "net/detail/FileSystemLock.h"
#include "meta/resource/FileSys_Directory.h"

#include <curl/curl.h>

#include <memory>

namespace {

// Files are hashed in pieces this large: a read per kilobyte would cost a system call per kilobyte.
constexpr int32_t kHashPiece = 64 * 1024;

String DigestText(MD5& digest) {
    uint8_t bytes[16];
    digest.Final(bytes);
    char text[33];
    MD5::ToHex(bytes, text, sizeof(text));
    return String(text);
}

// Feeds every byte of an open file to the digest, from the start; false on a read error.
bool HashWholeFile(FileInterface* file, MD5& digest, int64_t& bytes) {
    if (file->Seek(0, FileInterface::kSeekStart) != 0)
        return false;
    std::unique_ptr<char[]> buffer(new char[kHashPiece]);
    bytes = 0;
    for (;;) {
        const int32_t got = file->Read(buffer.get(), kHashPiece);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        digest.Update(buffer.get(), size_t(got));
        bytes += got;
    }
}

bool IsSuccess(long code) { return code >= 200 && code <= 299; }

} // namespace

HttpFileSink::HttpFileSink(const Ptr<FileSys_Directory>& directory, const String& name, void* handle)
    : mpDirectory(directory), mName(name), mPartName(PartName(name)), mpHandle(handle) {
    mDigest.Init();
}

HttpFileSink::~HttpFileSink() { Abandon(); }

void HttpFileSink::CloseFile() {
    if (!mpFile)
        return;
    FileSystemLock lock;
    mpDirectory->CloseFile(mpFile);
    mpFile = nullptr;
}

int64_t HttpFileSink::OpenForResume(int32_t expectedSize) {
    mbKeepPartial = true;
    FileSystemLock lock;
    if (!mpDirectory->HasResource(mPartName))
        return 0;
    FileInterface* file = mpDirectory->OpenFile(mPartName, FileInterface::kModeRead);
    int64_t bytes = 0;
    const bool read = file && file->GetSize() <= expectedSize && HashWholeFile(file, mDigest, bytes);
    if (file)
        mpDirectory->CloseFile(file);
    if (!read || bytes > expectedSize || bytes <= 0) {
        mpDirectory->DeleteFile(mPartName);
        mDigest.Init();
        return 0;
    }
    mBytes = bytes;
    mResumeOffset = bytes;
    return bytes;
}

size_t HttpFileSink::OnData(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<HttpFileSink*>(user);
    const size_t bytes = size * count;
    long code = 0;
    curl_easy_getinfo(static_cast<CURL*>(sink->mpHandle), CURLINFO_RESPONSE_CODE, &code);
    if (code >= 300 && code <= 399)
        return bytes; // a redirect's page: the client follows it, nothing is kept
    if (sink->mResumeOffset > 0 && code != 206) {
        // The server sends something other than the range asked for: none of it may be appended.
        sink->mbRangeRefused = true;
        return 0;
    }
    if (!IsSuccess(code))
        return bytes; // an error page: read and dropped
    return sink->Write(data, bytes);
}

size_t HttpFileSink::Write(const char* data, size_t bytes) {
    if (mMaxBytes > 0 && mBytes + int64_t(bytes) > mMaxBytes)
        return 0;
    FileSystemLock lock;
    if (!mpFile) {
        if (mbOpenFailed)
            return 0;
        // The part is written in place (no temporary beside it, no sync per file): it is a download
        // in progress, and only its rename makes it the named file. A cloud set's apply flushes each
        // content it stages, and its pending manifest, before its commit. A fresh download starts from
        // an empty part.
        if (mResumeOffset == 0 && mpDirectory->HasResource(mPartName))
            mpDirectory->DeleteFile(mPartName);
        mpFile = mpDirectory->OpenFile(mPartName, FileInterface::kModeAppend);
        if (mpFile && mResumeOffset == 0 && mpFile->GetSize() != 0) {
            // A part left behind the folder's index: it goes, and the download starts over.
            mpDirectory->CloseFile(mpFile);
            mpDirectory->DeleteFile(mPartName);
            mpFile = mpDirectory->OpenFile(mPartName, FileInterface::kModeAppend);
        }
        if (!mpFile) {
            mbOpenFailed = true;
            return 0;
        }
    }
    const int32_t written = mpFile->Write(data, int32_t(bytes));
    if (written <= 0)
        return 0;
    mBytes += written;
    mDigest.Update(data, size_t(written));
    return size_t(written);
}

bool HttpFileSink::Complete(String& md5) {
    FileSystemLock lock;
    bool ok = true;
    if (mpFile) {
        ok = mpDirectory->CloseFile(mpFile);
        mpFile = nullptr;
    }
    ok = ok && mpDirectory->RenameFile(mPartName, mName, nullptr);
    if (!ok) {
        if (mpDirectory->HasResource(mPartName))
            mpDirectory->DeleteFile(mPartName);
        return false;
    }
    md5 = DigestText(mDigest);
    mbKeepPartial = true; // nothing is left to delete
    return true;
}

void HttpFileSink::Abandon() {
    FileSystemLock lock;
    CloseFile();
    if (!mbKeepPartial && mpDirectory->HasResource(mPartName))
        mpDirectory->DeleteFile(mPartName);
    mbKeepPartial = true;
}

bool HttpFileSink::CreateEmptyFile(const Ptr<FileSys_Directory>& directory, const String& name) {
    FileSystemLock lock;
    if (directory->HasResource(name))
        directory->DeleteFile(name);
    FileInterface* file = directory->OpenFile(name, FileInterface::kModeWrite);
    return file && directory->CloseFile(file);
}

bool HttpFileSink::IsCompleteFile(const Ptr<FileSys_Directory>& directory, const String& name, int32_t size,
                                  String& md5) {
    FileSystemLock lock;
    if (!directory->HasResource(name))
        return false;
    FileInterface* file = directory->OpenFile(name, FileInterface::kModeRead);
    if (!file)
        return false;
    MD5 digest;
    digest.Init();
    int64_t bytes = 0;
    const bool whole = file->GetSize() == size && HashWholeFile(file, digest, bytes) && bytes == size;
    directory->CloseFile(file);
    if (whole)
        md5 = DigestText(digest);
    return whole;
}

void HttpFileSink::DeletePartial(const Ptr<FileSys_Directory>& directory, const String& name) {
    FileSystemLock lock;
    const String part = PartName(name);
    if (directory->HasResource(part))
        directory->DeleteFile(part);
}

String HttpFileSink::Md5OfFile(FileSys_Directory* directory, const String& name) {
    FileSystemLock lock;
    FileInterface* file = directory ? directory->OpenFile(name, FileInterface::kModeRead) : nullptr;
    if (!file)
        return String();
    MD5 digest;
    digest.Init();
    int64_t bytes = 0;
    const bool read = HashWholeFile(file, digest, bytes);
    directory->CloseFile(file);
    return read ? DigestText(digest) : String();
}
