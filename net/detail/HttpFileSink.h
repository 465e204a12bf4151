#pragma once
// The file side of HttpClient::FetchFile. Bytes go to "<name>.part" in the directory (appended in
// place), with their MD5 kept as they are written; Complete renames the part over <name>, the one
// step that makes a download the named file. A part is kept after a failed
// transfer only when its final size is known (a later transfer resumes from it); otherwise it is
// deleted. Only bytes of a 2xx reply are written: an error page never lands in a file. Every file
// operation holds the file system's lock.
#include "core/MD5.h"
#include "core/Ptr.h"
#include "core/String.h"

#include <cstddef>
#include <cstdint>

class FileInterface;
class FileSys_Directory;

class HttpFileSink {
public:
    enum Outcome : int32_t { eFailed, eComplete };

    HttpFileSink(const Ptr<FileSys_Directory>& directory, const String& name, void* handle);
    ~HttpFileSink();
    HttpFileSink(const HttpFileSink&) = delete;
    HttpFileSink& operator=(const HttpFileSink&) = delete;

    // Measures the part file against the final size: a smaller one is hashed and resumed (its size
    // answered), one of that size is answered as it is (Complete then finishes it), a larger or
    // unreadable one is deleted (0).
    int64_t OpenForResume(int32_t expectedSize);
    int64_t GetResumeOffset() const { return mResumeOffset; }
    // Bytes past this total end the transfer as a write error; 0: no cap.
    void SetMaxBytes(int64_t bytes) { mMaxBytes = bytes; }
    // The file's bytes (resumed ones included).
    int64_t GetByteCount() const { return mBytes; }
    // A resumed transfer got a reply other than 206: nothing was written.
    bool RangeRefused() const { return mbRangeRefused; }
    // libcurl's write callback.
    static size_t OnData(char* data, size_t size, size_t count, void* sink);

    // Closes the part, renames it over the name and gives its MD5 text. False when closing or the
    // rename failed (the part is then deleted).
    bool Complete(String& md5);
    // Closes the part; it stays only when the final size is known.
    void Abandon();

    // Deletes the name, then writes it empty; false when it cannot be written.
    static bool CreateEmptyFile(const Ptr<FileSys_Directory>& directory, const String& name);
    // Whether the directory holds the name with exactly that size; its MD5 text then.
    static bool IsCompleteFile(const Ptr<FileSys_Directory>& directory, const String& name, int32_t size, String& md5);
    static void DeletePartial(const Ptr<FileSys_Directory>& directory, const String& name);
    // The MD5 text of a file of the directory, read until a read gives nothing; "" when it cannot be
    // opened or read.
    static String Md5OfFile(FileSys_Directory* directory, const String& name);
    static String PartName(const String& name) { return name + ".part"; }

private:
    size_t Write(const char* data, size_t bytes);
    void CloseFile();

    Ptr<FileSys_Directory> mpDirectory;
    String mName;
    String mPartName;
    void* mpHandle; // CURL*
    FileInterface* mpFile = nullptr;
    MD5 mDigest;
    int64_t mBytes = 0;
    int64_t mResumeOffset = 0;
    int64_t mMaxBytes = 0;
    bool mbOpenFailed = false;
    bool mbRangeRefused = false;
    bool mbKeepPartial = false;
};
