/*
 * Mounts archives straight from byte vectors, makes repeatable test data and reads entries back,
 * so a test can go from builder output to checked contents in memory. MemoryArchive puts a stream
 * over its own bytes and mounts from it; ReadEntry then opens, reads and closes an entry of that
 * archive. CountingJobManager installs itself as the platform's job manager for its lifetime and
 * wraps each job set it hands out. The wrappers write to counters held in the manager, so the
 * manager must outlive its job sets.
 */
#pragma once
// Helpers of the archive tests: archives mounted from builder bytes held in memory, scratch
// folders, and a job manager that counts what the chunk cache asks of it.
#include "core/FileInterface_MemBuffer.h"
#include "core/JobManager.h"
#include "core/JobSet.h"
#include "core/Mutex.h"
#include "meta/resource/QVArchive.h"
#include "tests/common/FileBytes.h"
#include "tools/archive_builder/ArchiveBuilder.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <ftw.h>
#include <unistd.h>

// The archive bytes live as long as the mounted archive.
struct MemoryArchive {
    // Declared before the archive, and so destroyed after it, because the stream points into this
    // vector.
    std::vector<uint8_t> mBytes;
    std::unique_ptr<QVArchive> mpArchive;

    explicit MemoryArchive(std::vector<uint8_t> bytes, const char* name = "test.qvarch") : mBytes(std::move(bytes)) {
        mpArchive = std::make_unique<QVArchive>();
        FileInterface_MemBuffer* stream = new FileInterface_MemBuffer();
        stream->Init(mBytes.data(), int32_t(mBytes.size()), 0, false);
        // Named before the mount, since the reader's messages quote this name.
        stream->SetName(name);
        mbMounted = mpArchive->ReadTable(stream);
    }
    QVArchive& operator*() { return *mpArchive; }
    QVArchive* operator->() { return mpArchive.get(); }
    // A failed mount is recorded and not reported here, so tests can go on to inspect a refused
    // archive.
    bool mbMounted = false;
};

// Text-like bytes that deflate about 3:1, or noise that does not deflate at all.
inline std::vector<uint8_t> PatternBytes(size_t size, uint32_t seed, bool compressible = true) {
    std::vector<uint8_t> bytes(size);
    // The xorshift steps below cannot leave a state of zero; the + 1 keeps seed 0 from starting
    // there.
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Repeats a 13-letter text. Where the two low state bits are zero, about one byte in four,
        // it adds 0 to 2, so the repetition is not perfect.
        bytes[i] = compressible ? uint8_t("archive data "[i % 13] + ((state & 3) == 0 ? (state >> 8) % 3 : 0))
                                : uint8_t(state >> 11);
    }
    return bytes;
}

inline std::string ToText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Reads a whole entry through the archive's OpenFile; empty when it cannot be opened.
inline std::vector<uint8_t> ReadEntry(QVArchive& archive, const char* name) {
    FileInterface* file = archive.OpenFile(name, FileInterface::kModeRead);
    if (!file)
        return {};
    std::vector<uint8_t> bytes(size_t(file->GetSize()));
    // An empty entry is not read, so a missing entry and an empty one both give an empty result; a
    // test that must tell them apart has to call OpenFile itself.
    const int32_t read = bytes.empty() ? 0 : file->Read(bytes.data(), int32_t(bytes.size()));
    archive.CloseFile(file);
    // Cut to what was delivered, so a short read shows as a wrong size and a negative result as no
    // bytes.
    bytes.resize(size_t(read > 0 ? read : 0));
    return bytes;
}

// A scratch folder (path ends with '/'), removed with everything in it.
class ScratchFolder {
public:
    // mkdtemp fills in the X letters in place, hence the local array. If it fails, the path stays
    // empty and the destructor removes nothing.
    ScratchFolder() {
        char path[] = "/tmp/qvarch_test.XXXXXX";
        if (mkdtemp(path))
            mPath = std::string(path) + "/";
    }
    // FTW_DEPTH visits a folder after its contents, because a folder that is not empty cannot be
    // removed. FTW_PHYS keeps the walk from following symbolic links out of the folder.
    ~ScratchFolder() {
        if (!mPath.empty())
            nftw(mPath.c_str(), Remove, 16, FTW_DEPTH | FTW_PHYS);
    }
    const std::string& Path() const { return mPath; }
    std::string operator+(const std::string& name) const { return mPath + name; }

private:
    // A nonzero result stops the walk.
    static int Remove(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }
    std::string mPath;
};

// Forwards to the built-in job manager and counts: inflate jobs, their destination lengths,
// pieces marked done, and waits.
class CountingJobManager : public JobManager {
public:
    struct Counts {
        std::atomic<int> mSubmits{0};
        std::atomic<int> mMarkDones{0};
        std::atomic<int> mWaits{0};
        std::atomic<int> mBegins{0};
        // Guards the vector below; the plain counters are atomic and need no lock.
        Mutex mMutex;
        std::vector<int32_t> mDestinationLengths;
    };

    // The current manager is fetched in the initialiser, before this one is installed. The other
    // way round, it would forward to itself without end.
    CountingJobManager() : mpInner(GetPlatformJobManager()) { mpPrevious = SetPlatformJobManager(this); }
    ~CountingJobManager() override { SetPlatformJobManager(mpPrevious); }

    JobSet* CreateJobSet() override { return new CountingSet(mpInner->CreateJobSet(), mCounts); }

    int Submits() const { return mCounts.mSubmits; }
    int Waits() const { return mCounts.mWaits; }
    int MarkDones() const { return mCounts.mMarkDones; }
    // Returns a copy made under the lock, so the caller can look at it while jobs go on being
    // submitted.
    std::vector<int32_t> DestinationLengths() {
        MutexLock lock(mCounts.mMutex);
        return mCounts.mDestinationLengths;
    }
    // Clears the counters one after another, so call it while no jobs are being submitted or
    // finished; otherwise a job can be counted in part.
    void Reset() {
        mCounts.mSubmits = 0;
        mCounts.mMarkDones = 0;
        mCounts.mWaits = 0;
        mCounts.mBegins = 0;
        MutexLock lock(mCounts.mMutex);
        mCounts.mDestinationLengths.clear();
    }

private:
    class CountingSet : public JobSet {
    public:
        CountingSet(JobSet* inner, Counts& counts) : mpInner(inner), mCounts(counts) {}
        // The wrapper owns the inner set that CreateJobSet gave it.
        ~CountingSet() override { delete mpInner; }
        void Begin(int32_t expected) override {
            ++mCounts.mBegins;
            mpInner->Begin(expected);
        }
        int32_t Wait() override {
            ++mCounts.mWaits;
            return mpInner->Wait();
        }
        void MarkDone() override {
            ++mCounts.mMarkDones;
            mpInner->MarkDone();
        }
        void Submit(const void* source, int32_t sourceLength, void* destination, int32_t destinationLength) override {
            ++mCounts.mSubmits;
            {
                // The lock ends with this block, so the inner Submit does not run while the mutex
                // is held.
                MutexLock lock(mCounts.mMutex);
                mCounts.mDestinationLengths.push_back(destinationLength);
            }
            mpInner->Submit(source, sourceLength, destination, destinationLength);
        }

    private:
        JobSet* mpInner;
        Counts& mCounts;
    };

    JobManager* mpInner;
    JobManager* mpPrevious = nullptr;
    Counts mCounts;
};
