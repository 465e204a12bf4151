/*
 * Serialises an archive into one byte vector: a header whose fields depend on the version, the
 * table of folders and entries, then the data. Adding calls only collect names, ranges and bytes;
 * nothing is laid out until Build, which changes no member and can be repeated with other options.
 * Build makes the chunks first, because their stored sizes stand in the header, ahead of the table
 * and the data. Offsets and sizes are noted in an ArchiveLayout on the way, for callers that want
 * them.
 */
#include "tools/archive_builder/ArchiveBuilder.h"

#include "core/Blowfish.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kDefaultChunkKB = 64;

void PutInt(std::vector<uint8_t>& out, int32_t value) {
    // Shifting the unsigned form lays the low byte first on any host, negative values included: -2
    // comes out as FE FF FF FF.
    const uint32_t bits = uint32_t(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(bits >> shift));
}

void PutU64(std::vector<uint8_t>& out, uint64_t value) {
    for (int shift = 0; shift < 64; shift += 8)
        out.push_back(uint8_t(value >> shift));
}

// A byte count, then the characters without a terminator: "ab" gives 02 00 00 00 61 62.
void PutText(std::vector<uint8_t>& out, const std::string& text) {
    PutInt(out, int32_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// Records where a field starts, then writes it as a 32-bit word.
void PutField(std::vector<uint8_t>& out, ArchiveLayout& layout, const char* name, int32_t value) {
    layout.mFieldAt[name] = out.size();
    PutInt(out, value);
}

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

} // namespace

void ArchiveEncipher(uint8_t* bytes, size_t length) {
    Blowfish cipher;
    cipher.Initialize();
    // Rounds down to whole blocks: of 21 bytes, 16 are enciphered. ArchiveDecipher has to round
    // the same way to undo it.
    cipher.Encrypt(bytes, length - length % 8);
}

void ArchiveDecipher(uint8_t* bytes, size_t length) {
    Blowfish cipher;
    cipher.Initialize();
    cipher.Decrypt(bytes, length - length % 8);
}

// Even empty input deflates to a few bytes, so callers can take an empty result as failure.
std::vector<uint8_t> ArchiveRawDeflate(const uint8_t* bytes, size_t length) {
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound gives the worst case, so the single Z_FINISH call below has room to end the
    // stream.
    std::vector<uint8_t> out(deflateBound(&stream, uLong(length)));
    stream.next_in = const_cast<Bytef*>(bytes);
    stream.avail_in = uInt(length);
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    // Ended before the result is tested, so that zlib's state is freed on the failing path too.
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        return {};
    return out;
}

ArchiveBuilder::ArchiveBuilder(const ArchiveBuildOptions& options) : mOptions(options) {}

void ArchiveBuilder::AddFolder(const std::string& name) { mFolders.push_back(name); }

void ArchiveBuilder::AddFile(const std::string& name, const void* bytes, size_t size) {
    // The entry goes first, while the data's size is still the offset of the new file's first
    // byte: files of 5 and 300 bytes get offsets 0 and 5.
    AddEntry(name, int32_t(mData.size()), int32_t(size));
    AppendData(bytes, size);
}

void ArchiveBuilder::AppendData(const void* bytes, size_t size) {
    const uint8_t* first = static_cast<const uint8_t*>(bytes);
    mData.insert(mData.end(), first, first + size);
}

// The range is not checked against the data, and a repeated name adds another entry rather than
// replacing the first.
void ArchiveBuilder::AddEntry(const std::string& name, int32_t offset, int32_t size) {
    mEntries.push_back({name, offset, size});
}

void ArchiveBuilder::SetStoredChunks(const std::vector<std::vector<uint8_t>>& chunks, int32_t dataSize) {
    // A flag of its own, so that an empty chunk list also counts as given.
    mbStoredChunksGiven = true;
    mStoredChunks = chunks;
    mStoredDataSize = dataSize;
}

int32_t ArchiveBuilder::ChunkBytes() const {
    // Before version 7 the header has no chunk size field, so the option is ignored: version 6
    // with 16 KB asked for still cuts at 65536 bytes.
    const int32_t kb = mOptions.mVersion >= 7 ? mOptions.mChunkSizeKB : kDefaultChunkKB;
    return kb * 1024;
}

std::vector<uint8_t> ArchiveBuilder::BuildPlainTable() const {
    // Sorting works on copies, which leaves the members in the order they were added. Offsets
    // travel with their entries, so the data need not move.
    std::vector<std::string> folders = mFolders;
    std::vector<ArchiveBuildEntry> entries = mEntries;
    if (mOptions.mbSortEntries) {
        std::sort(folders.begin(), folders.end());
        // unique drops only neighbouring duplicates and so depends on the sort above. With sorting
        // off, repeated folders are kept.
        folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
        std::stable_sort(entries.begin(), entries.end(),
                         [](const ArchiveBuildEntry& a, const ArchiveBuildEntry& b) { return a.mName < b.mName; });
    }
    std::vector<uint8_t> table;
    PutInt(table, int32_t(folders.size()));
    for (const std::string& folder : folders)
        PutText(table, folder);
    PutInt(table, int32_t(entries.size()));
    for (const ArchiveBuildEntry& entry : entries) {
        PutText(table, entry.mName);
        PutInt(table, 0); // reserved
        PutInt(table, entry.mOffset);
        PutInt(table, entry.mSize);
    }
    return table;
}

// Chunk i holds data bytes [i * C, (i + 1) * C). A chunk is deflated unless chosen raw or unless
// deflating does not bring it below C; a raw chunk is stored as C bytes (a short last one padded
// with zeros), since a stored size of C or more is what marks a chunk as raw.
void ArchiveBuilder::BuildChunks(ArchiveLayout& layout, std::vector<std::vector<uint8_t>>& storedChunks) const {
    const size_t chunkBytes = size_t(ChunkBytes());
    layout.mChunkBytes = int32_t(chunkBytes);
    if (mbStoredChunksGiven) {
        for (const std::vector<uint8_t>& chunk : mStoredChunks)
            layout.mStoredChunkSizes.push_back(int32_t(chunk.size()));
        storedChunks = mStoredChunks;
        return;
    }
    // Rounds up: 2500 bytes in chunks of 1024 make 3 chunks, and no data makes none.
    const size_t count = (mData.size() + chunkBytes - 1) / chunkBytes;
    for (size_t i = 0; i < count; ++i) {
        const size_t begin = i * chunkBytes;
        const size_t length = std::min(chunkBytes, mData.size() - begin);
        std::vector<uint8_t> stored;
        if (!mOptions.mRawChunks.count(int32_t(i)))
            stored = ArchiveRawDeflate(mData.data() + begin, length);
        // Chunks chosen raw arrive here empty, as do those that failed to deflate. For the last
        // 452 of 2500 bytes, a raw chunk of 1024 gets 572 zeros after them.
        if (stored.empty() || stored.size() >= chunkBytes) {
            stored.assign(chunkBytes, 0);
            std::memcpy(stored.data(), mData.data() + begin, length);
        }
        // Enciphering follows deflating, so a reader deciphers a chunk before inflating it. It
        // keeps the length, so the size test above still holds.
        if (mOptions.mbEnciphered)
            ArchiveEncipher(stored.data(), stored.size());
        layout.mStoredChunkSizes.push_back(int32_t(stored.size()));
        storedChunks.push_back(std::move(stored));
    }
}

std::vector<uint8_t> ArchiveBuilder::Build(ArchiveLayout* layoutOut) const {
    ArchiveLayout layout;
    const int32_t version = mOptions.mVersion;
    // Versions above 9 get the version 9 layout, while the version word keeps the number asked
    // for.
    const int32_t v = std::min(version, 9);
    // Before version 3 there is no layout word to announce chunks, so the chunked option is
    // ignored.
    const bool chunked = mOptions.mbChunked && v >= 3;
    std::vector<std::vector<uint8_t>> storedChunks;
    if (chunked)
        BuildChunks(layout, storedChunks);

    std::vector<uint8_t> out;
    PutField(out, layout, "version", version);
    if (v >= 1)
        PutField(out, layout, "enciphered", mOptions.mbEnciphered ? 1 : 0);
    if (v >= 2)
        PutField(out, layout, "reserved word", mOptions.mReservedWord);
    if (v >= 3) {
        PutField(out, layout, "data layout", chunked ? 2 : mOptions.mPlainLayoutWord);
        // A plain archive writes a count of 0 and no sizes after it.
        PutField(out, layout, "chunk count", int32_t(layout.mStoredChunkSizes.size()));
        layout.mFieldAt["chunk sizes"] = out.size();
        for (int32_t size : layout.mStoredChunkSizes)
            PutInt(out, size);
        // This counts uncompressed bytes, not the sum of the stored chunk sizes.
        PutField(out, layout, "data size", chunked && mbStoredChunksGiven ? mStoredDataSize : int32_t(mData.size()));
    }
    if (v >= 4) {
        PutField(out, layout, "ignored word", mOptions.mIgnoredWord);
        PutField(out, layout, "kept word", mOptions.mKeptWord);
    }
    if (v >= 5) {
        PutField(out, layout, "symbols without text", mOptions.mbNoSymbolText ? 1 : 0);
        PutField(out, layout, "no size blocks", mOptions.mbNoSizeBlocks ? 1 : 0);
    }
    // Plain archives carry this field too, with the default of 64.
    if (v >= 7)
        PutField(out, layout, "chunk size", chunked ? mOptions.mChunkSizeKB : kDefaultChunkKB);
    if (v >= 8) {
        layout.mFieldAt["has code tree"] = out.size();
        // One byte, unlike the flags above, which take a 32-bit word each.
        out.push_back(mOptions.mbHasCodeTree ? 1 : 0);
        if (mOptions.mbHasCodeTree) {
            layout.mFieldAt["code tree"] = out.size();
            PutInt(out, int32_t(mOptions.mCodeTree.size()));
            for (const ArchiveCodeTreeSymbol& symbol : mOptions.mCodeTree) {
                PutU64(out, symbol.mHash);
                PutInt(out, int32_t(symbol.mFrequency));
            }
        }
    }

    layout.mPlainTable = BuildPlainTable();
    // Taken over the plain table, so a reader can compare it only after undoing both the deflating
    // and the enciphering.
    layout.mTableCrc = uint32_t(crc32(0, layout.mPlainTable.data(), uInt(layout.mPlainTable.size())));
    std::vector<uint8_t> table = layout.mPlainTable;
    if (mOptions.mbEnciphered)
        ArchiveEncipher(table.data(), table.size());
    if (v >= 9) {
        layout.mFieldAt["table crc"] = out.size();
        PutInt(out, int32_t(layout.mTableCrc));
    }
    // The size before deflating; enciphering does not change it.
    PutField(out, layout, "table size", int32_t(table.size()));
    // The table is deflated after enciphering, the reverse of the chunks: a reader inflates it
    // first and then deciphers. Enciphered bytes hardly shrink, so the compressed size can exceed
    // the table size.
    if (v >= 6 && chunked) {
        table = ArchiveRawDeflate(table.data(), table.size());
        PutField(out, layout, "compressed table size", int32_t(table.size()));
    }
    layout.mFieldAt["table"] = out.size();
    layout.mStoredTableSize = table.size();
    Append(out, table);
    // In a plain archive, entry offsets count from here.
    layout.mDataStart = out.size();
    if (chunked) {
        for (const std::vector<uint8_t>& chunk : storedChunks)
            Append(out, chunk);
    } else {
        Append(out, mData);
    }
    if (layoutOut)
        *layoutOut = std::move(layout);
    return out;
}

bool ArchiveBuilder::WriteFile(const std::string& path, std::string* error) const {
    const std::vector<uint8_t> bytes = Build();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        if (error)
            *error = path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Buffered bytes may fail to reach the disk only at closing, so both results count. The file
    // is closed even after a short write, and what was written stays on disk.
    const bool closed = std::fclose(file) == 0;
    if ((!written || !closed) && error)
        *error = path + ": write failed";
    return written && closed;
}
