#pragma once
#include "core/Blowfish.h"
#include "core/ListNode.h"
#include "core/Mutex.h"
#include "core/StdAllocator.h"
#include "core/String.h"
#include "meta/resource/FileSys_Directory.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <set>

class FileInterface;
class HuffmanTree;
class JobSet;
class QVArchive_OutputFile;
struct QVArchiveCacheEntry;
struct QVArchivePendingTable;

// A resource archive (".qvarch") mounted as a directory: header, table of folder names and file
// entries, then the data region, stored plain or cut into raw-deflated chunks, the table and the
// chunks optionally enciphered. Files open as QVArchive_File windows on the data.
//
// Everything read from the file is checked at mount, in 64-bit arithmetic, before it is used: a
// damaged archive mounts with no files and one level-0 "FileSystem" line naming the archive and the
// field. After a good mount every entry lies inside the data and every position fits an int; a
// chunked archive's stored chunks fill its data region exactly, and its chunk count is the one
// the data size needs at its chunk size.
//
// Locking: the archive mutex guards the stream, the table and the chunk cache; chunked reads then
// take the process-wide chunk mutex (always in that order). The global archive list, the global
// flags and the fallback links belong to the main thread.
class QVArchive : public FileSys_Directory, public ListNode<QVArchive, 0> {
public:
    // One table entry. The name lives in the name pool or the added names; offsets count
    // uncompressed bytes from the data start.
    struct FileInfo {
        const char* mpName = nullptr;
        int32_t mOffset = 0;
        int32_t mSize = 0;
    };
    struct FileInfoCompare {
        bool operator()(const FileInfo& a, const FileInfo& b) const { return std::strcmp(a.mpName, b.mpName) < 0; }
    };
    // Ordered by name; entries of equal name keep the order they were inserted in.
    using FileTable = std::multiset<FileInfo, FileInfoCompare, StdAllocator<FileInfo>>;
    using FolderSet = std::set<String, std::less<String>, StdAllocator<String>>;
    // Source path -> entry name.
    using SourceMap = std::map<String, String, std::less<String>, StdAllocator<std::pair<const String, String>>>;
    using ProgressCallback = void (*)(float progress);

    static constexpr int32_t kMaxVersion = 9;
    static constexpr int32_t kLayoutChunked = 2;
    static constexpr int32_t kDefaultChunkKB = 64;
    static constexpr int32_t kMaxChunkKB = 1024;
    static constexpr int32_t kStagingBytes = 1048576; // the largest stored chunk
    static constexpr int32_t kMaxCacheEntries = 8;
    static constexpr int32_t kMinPrefetchBytes = 262144;
    static constexpr int32_t kMaxTableInflation = 1032; // deflate's best ratio, rounded up

    // Appends the archive to the global archive list; nothing is mounted yet.
    QVArchive();
    // Frees the chunk cache, the code tree, the stream (closed through the file system), the names
    // and the table; leaves the global list; the last archive frees the staging buffer.
    ~QVArchive() override;

    // --- Global archives (main thread) ---
    // Mounts every "global*.qvarch" of home's "global" folder as a global archive. Answers that
    // folder's directory (in the search list, owned by the caller) when it held one, else null.
    static FileSys_Directory* MountGlobalArchives(const String& homePath);
    // Clears every fallback link, then deletes the global archives.
    static void ReleaseGlobalArchives();
    static int32_t GetArchiveCount();
    static QVArchive* GetFirstArchive();
    static QVArchive* GetNextArchive(QVArchive* archive);
    // Folders mount their "*.qvarch" files as archives from now on.
    static void RegisterMountableKind();

    // --- Mounting ---
    // Binds the archive to its file (opened through the file system, or straight from the disk when
    // there is no file system) and reads the table. False when the file cannot be opened or the
    // table is refused; the archive then serves no files.
    bool Mount(const String& path);
    // Takes the stream (owned from now on, also on failure) and reads header and table from its
    // position. False, with no files, when anything is out of bounds or the table CRC differs.
    bool ReadTable(FileInterface* stream);
    bool HasValidTable() const { return mbTableValid; }

    // --- Header and table ---
    int32_t GetVersion() const { return mVersion; }
    bool IsEnciphered() const { return mbEnciphered; }
    bool IsGlobal() const { return mbGlobal; }
    bool IsChunked() const { return mDataLayout == kLayoutChunked; }
    int32_t GetDataLayout() const { return mDataLayout; }
    int32_t GetReservedWord() const { return mReservedWord; }
    int32_t GetKeptWord() const { return mKeptWord; }
    int32_t GetIgnoredWord() const { return mIgnoredWord; }
    bool HasNoSymbolText() const { return mbNoSymbolText; }
    bool HasNoSizeBlocks() const { return mbNoSizeBlocks; }
    int32_t GetChunkSizeKB() const { return mChunkSizeKB; }
    int32_t GetChunkCount() const { return mChunkCount; }
    int32_t GetStoredChunkSize(int32_t index) const;
    int32_t GetDataStart() const { return mDataStart; }
    int32_t GetDataSize() const { return mDataSize; }
    const FileTable& GetFileTable() const { return mFiles; }
    const FolderSet& GetFolders() const { return mFolders; }
    HuffmanTree* GetCodeTree() const { return mpCodeTree; }
    QVArchive* GetFallback() const { return mpFallback; }
    FileInterface* GetStream() const { return mpStream; }
    Mutex& GetMutex() { return mMutex; }
    const String& GetArchivePath() const { return mPath; }
    // The file-name part of the path, for messages.
    String GetArchiveName() const;

    // --- Reading the data (chunked archives: the chunk cache) ---
    // Plain: the stream's Seek. Chunked: origin 0 moves the logical position; answers it.
    int32_t SetStreamPosition(int32_t position, int32_t whence);
    // Bytes read from the stream position (plain) or the logical position (chunked). A chunked read
    // answers all or nothing: on failure 0, the position kept, nothing half-inflated cached and one
    // "FileSystem" line naming the chunk. A deflated chunk counts as good only when its stream ends
    // exactly at its stored size, having produced exactly C bytes (the last chunk: the rest of the
    // data size).
    int32_t ReadData(void* destination, int32_t count);
    int32_t PrefetchData(int32_t offset, int32_t size, float timeLimit);
    int32_t GetCacheCount() const { return mCacheCount; }
    // Whether the cache holds the chunk inflated.
    bool IsChunkCached(int32_t index) const;

    // --- Writing (plain archives) ---
    // Header and table at the output's position; the data start becomes its position after them.
    // False when a write falls short.
    bool WriteTable(FileInterface* output);
    // Replaces the archive file by header, table and the source's data from its position (a new
    // file in the archive's folder renamed over the old one), then reopens it. False, with the old
    // file, table and stream kept, on any failure.
    bool Rewrite(FileInterface* source, ProgressCallback callback);
    // Removes the first entry of the name (exactly as given). False when nothing changed.
    bool RemoveFile(const String& name);
    // Adds or replaces entries from files on disk. False when nothing changed.
    bool AddFiles(const SourceMap& sources);
    // The archive file itself, opened through the directory that serves its folder.
    FileInterface* OpenOwnFile(int32_t mode);
    // Maps a file name written through this archive to its entry name (see CloseFile).
    void SetPendingWrite(const String& fileName, const String& entryName);

    // --- Directory operations ---
    String GetPath() const override;
    bool MakeCurrent() override { return true; }
    void ScanSubDirectories() override {}
    FileSys_Directory* AddSubDirectory(const String& name) override { return nullptr; }
    void AddChild(FileSys_Directory* child, bool atFront) override {}
    void AddChildSorted(FileSys_Directory* child) override {}
    FileSys_Directory* FindDirectoryForPath(const String& path) override;
    ResourceNameSet GetChildPaths() const override { return ResourceNameSet(); }
    void ReopenFiles() override;
    String GetResourceName(Symbol key) override { return String(); }
    bool HasResource(const String& name) override { return false; }
    FileInterface* OpenFile(const String& name, int32_t mode) override;
    bool CloseFile(FileInterface* file) override;
    bool GetFileTimes(const String& name, uint32_t& creation, uint32_t& modification) override;
    int32_t PrefetchFile(const String& name, int32_t offset, int32_t size) override;
    bool CopyFile(const String& name, const String& newName, FileSys_Directory* destination) override { return false; }
    bool RenameFile(const String& name, const String& newName, FileSys_Directory* destination) override {
        return false;
    }
    bool DeleteFile(const String& name) override { return RemoveFile(name); }
    String FindFirstDirectory(const String& pattern) override { return String(); }
    String FindNextDirectory(const String& pattern) override { return String(); }
    String FindFirstFile(const String& pattern) override;
    String FindNextFile(const String& pattern) override;
    int32_t GetAccess(const String& name) override { return 2; }
    bool SetAccess(const String& name, int32_t bits) override { return false; }
    void GetResourceNames(ResourceNameSet& names, const String& pattern) override;
    void CollectResourceLocations(ResourceLocationMap& locations, const String& pattern) override;
    FileSys_Directory* FindDirectoryContaining(const String& name) override;
    bool CompleteName(String& name) override;
    void ResetIteration() override;

    // The entry a lookup of the lower-cased name chooses: the one nearest to `position` (data
    // offset) among entries of that name, earlier ones winning ties. Null when absent.
    const FileInfo* FindEntry(const String& lowerName, int64_t position) const;

private:
    friend struct QVArchiveTableReader;
    friend struct QVArchiveChunkRead;

    void ClearTable();
    void CloseStream();
    void FreeMemoryImage();
    void LinkFallback();
    bool SetUpChunkLayer();
    void FreeChunkLayer();
    int32_t ChunkLength(int32_t index) const;
    int32_t ReadChunked(void* destination, int32_t count);
    QVArchiveCacheEntry* TakeCacheEntry(int32_t chunk, const QVArchiveCacheEntry* keep);
    void DropCacheEntry(QVArchiveCacheEntry* entry);
    void TouchCacheEntry(QVArchiveCacheEntry* entry);
    FileInterface* OpenArchiveFile(const String& path, int32_t mode);
    FileInterface* OpenReadStream(bool retry);
    static void CloseFileThroughFileSystem(FileInterface* file);
    int64_t CurrentDataPosition();
    // Writer steps.
    bool WriteTableOf(const FileTable& files, int32_t dataSize, FileInterface* output, int32_t& dataStart);
    bool RewriteWith(QVArchivePendingTable& table, FileInterface* source, ProgressCallback callback);
    void CommitTable(QVArchivePendingTable& table);
    bool CanChange(const char* operation);
    bool CopyPendingWrite(FileInterface* file);
    bool OpenTempData(QVArchive_OutputFile& temp);

    bool mbEnciphered = false;
    bool mbGlobal = false;
    bool mbTableValid = false;
    QVArchive* mpFallback = nullptr;
    char* mpNamePool = nullptr;
    std::set<char*, std::less<char*>, StdAllocator<char*>> mAddedNames; // owned, from heap
    int32_t mDataStart = 0;
    int32_t mDataSize = 0;
    int32_t mVersion = kMaxVersion;
    int32_t mReservedWord = 2;
    int32_t mDataLayout = 1;
    int32_t mIgnoredWord = 0;
    int32_t mKeptWord = 0;
    bool mbNoSymbolText = false;
    bool mbNoSizeBlocks = false;
    int32_t mChunkSizeKB = kDefaultChunkKB;
    int32_t mChunkCount = 0;
    int32_t* mpChunkSizes = nullptr;
    int64_t* mpChunkStarts = nullptr; // stored position of each chunk, and the end after the last
    int32_t mLogicalPosition = 0;
    HuffmanTree* mpCodeTree = nullptr;
    FolderSet mFolders;     // home path + folder name, lower-case
    FolderSet mFolderNames; // the folder names as the table holds them, for writing back
    FileTable mFiles;
    QVArchive* mpSearchArchive = nullptr;
    FileTable::const_iterator mSearchEntry;
    FileTable::const_iterator mSearchEnd;
    FileInterface* mpStream = nullptr;
    char* mpMemoryImage = nullptr; // the whole file, for archives read into memory
    Blowfish mCipher;
    std::map<String, String, std::less<String>, StdAllocator<std::pair<const String, String>>> mPendingWrites;
    Mutex mMutex;
    JobSet* mpJobSet = nullptr;
    int32_t mCacheCount = 0;
    QVArchiveCacheEntry* mpCacheLeastRecent = nullptr;
    QVArchiveCacheEntry* mpCacheMostRecent = nullptr;
    QVArchiveCacheEntry** mppChunkEntries = nullptr;
};
