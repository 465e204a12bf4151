// Every entry of the demo archive through the dump of its kind, in the three source forms (the
// file on disk, the archive entry, the name under a home folder), and again as Symbol-only (MTRE)
// and deflated (MCOM) copies made by the engine's stream writer: each reads, and the three forms
// print the same.
#include "QvToolRun.h"

#include "CloudServer.h"
#include "tools/archive_builder/ArchiveBuilder.h"
#include "tools/demo_builder/TextureSource.h"
#include "common/FileBytes.h"
#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"
#include "meta/MetaStream.h"
#include "meta/TypeVersionRecord.h"
#include "resource/TempTree.h"

#include <cstring>
#include <filesystem>

namespace {

// The kinds the demo ships that no dump reads.
bool HasNoDump(const std::string& extension) {
    return extension == "lua" || extension == "font" || extension == "imap" || extension == "wav" || extension == "mid";
}

// The same stream written again by the engine's writer in another variant: the version table and
// the body as read, nothing else changed. Empty for bytes that are no stream.
std::vector<uint8_t> Rewrite(const DemoEntry& entry, uint32_t magic) {
    FileInterface_MemBuffer in;
    in.Init(const_cast<uint8_t*>(entry.mBytes.data()), int32_t(entry.mBytes.size()), 0, false);
    in.SetName(String(entry.mName.c_str()));
    MetaStream reader;
    if (!reader.OpenFile(&in, MetaStream::eModeRead))
        return {};
    std::vector<uint8_t> body(reader.GetBytesLeft());
    if (!body.empty() && reader.ReadBytes(body.data(), uint32_t(body.size())) != body.size())
        return {};
    FileMemory out;
    MetaStream writer;
    if (!writer.OpenFile(&out, MetaStream::eModeWrite) || !writer.SetWriteMagic(magic))
        return {};
    for (int32_t i = 0; i < reader.GetVersionCount(); ++i) {
        TypeVersionRecord record;
        record.mTypeSymbol = reader.GetVersionEntry(i).mTypeSymbol;
        record.mVersionCrc = reader.GetVersionEntry(i).mVersionCrc;
        writer.AddVersionInfo(record);
    }
    if (!body.empty())
        writer.WriteBytes(body.data(), uint32_t(body.size()));
    if (writer.Close() != 1)
        return {};
    return out.GetBytes();
}

bool IsStream(const std::vector<uint8_t>& bytes) {
    uint32_t magic = 0;
    if (bytes.size() < 4)
        return false;
    std::memcpy(&magic, bytes.data(), 4);
    for (uint32_t known : kMetaStreamMagics) {
        if (magic == known)
            return true;
    }
    return false;
}

// The entries laid as files of one folder and packed into an archive beside it.
struct Laid {
    std::string mFolder;
    std::string mArchive;
};

Laid Lay(const TempTree& tree, const std::string& folder, const std::vector<DemoEntry>& entries) {
    tree.MakeFolder(folder);
    ArchiveBuilder builder;
    for (const DemoEntry& entry : entries) {
        EXPECT_TRUE(WriteFileBytes(tree.Path(folder + "/" + entry.mName), entry.mBytes)) << entry.mName;
        builder.AddFile(entry.mName, entry.mBytes.data(), entry.mBytes.size());
    }
    const std::string archive = tree.Path(folder + ".qvarch");
    EXPECT_TRUE(builder.WriteFile(archive));
    return {tree.Path(folder), archive};
}

// The three forms of one entry: each exits 0 with output, and all print the same. The output.
std::string ExpectAlikeInThreeForms(const char* command, const Laid& laid, const std::string& name) {
    const std::vector<std::vector<std::string>> forms = {
        DumpWords(command, {laid.mFolder + "/" + name}),
        DumpWords(command, {"--archive", laid.mArchive, name}),
        DumpWords(command, {"--home", laid.mFolder, name}),
    };
    std::string first;
    for (size_t f = 0; f < forms.size(); ++f) {
        const QvToolRunOutput run = RunQvTool(forms[f]);
        EXPECT_EQ(run.mCode, 0) << Describe(forms[f], run);
        EXPECT_FALSE(run.mOut.empty()) << Describe(forms[f], run);
        if (f == 0)
            first = run.mOut;
        else
            EXPECT_EQ(run.mOut, first) << Describe(forms[f], run);
    }
    return first;
}

// Lines of a dump that name the stream variant, which the copies change on purpose.
std::string WithoutVariant(const std::string& text) {
    std::string kept;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        if (text.compare(start, 8, "stream: ") != 0)
            kept.append(text, start, end - start);
        start = end;
    }
    return kept;
}

class QvToolDemoWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        mEntries = ReadDemoEntries();
        ASSERT_FALSE(mEntries.empty());
        for (const DemoEntry& entry : mEntries) {
            const std::string extension = ExtensionOf(entry.mName);
            EXPECT_TRUE(DumpOfExtension(extension) || HasNoDump(extension))
                << entry.mName << ": a kind the demo ships that no dump reads and no one listed";
        }
    }

    std::vector<DemoEntry> mEntries;
    TempTree mTree;
};

TEST_F(QvToolDemoWalkTest, EveryEntryReadsAlikeInAllThreeForms) {
    const Laid laid = Lay(mTree, "demo", mEntries);
    int32_t dumped = 0;
    for (const DemoEntry& entry : mEntries) {
        if (const char* command = DumpOfExtension(ExtensionOf(entry.mName))) {
            SCOPED_TRACE(entry.mName);
            ExpectAlikeInThreeForms(command, laid, entry.mName);
            ++dumped;
        }
    }
    EXPECT_GT(dumped, 60);
}

// The sound kinds keep their audio at a file position after a plain header, so they have no
// deflated form; every other stream has both (older dialog files too, read whole through the
// script-file opener).
TEST_F(QvToolDemoWalkTest, SymbolOnlyAndDeflatedCopiesReadAsTheOriginals) {
    const Laid original = Lay(mTree, "demo", mEntries);
    for (const uint32_t magic : {kMetaMagicSymbolPlain, kMetaMagicSymbolDeflated}) {
        SCOPED_TRACE(magic == kMetaMagicSymbolPlain ? "MTRE" : "MCOM");
        std::vector<DemoEntry> copies;
        for (const DemoEntry& entry : mEntries) {
            const std::string extension = ExtensionOf(entry.mName);
            if (!DumpOfExtension(extension) || !IsStream(entry.mBytes) ||
                (magic == kMetaMagicSymbolDeflated && (extension == "aud" || extension == "vox")))
                continue;
            DemoEntry copy{entry.mName, Rewrite(entry, magic)};
            ASSERT_TRUE(IsStream(copy.mBytes)) << entry.mName;
            copies.push_back(std::move(copy));
        }
        ASSERT_GT(copies.size(), 50u);
        const Laid laid = Lay(mTree, magic == kMetaMagicSymbolPlain ? "mtre" : "mcom", copies);
        for (const DemoEntry& copy : copies) {
            SCOPED_TRACE(copy.mName);
            const char* command = DumpOfExtension(ExtensionOf(copy.mName));
            const std::string text = ExpectAlikeInThreeForms(command, laid, copy.mName);
            const QvToolRunOutput first = RunQvTool(DumpWords(command, {original.mFolder + "/" + copy.mName}));
            EXPECT_EQ(WithoutVariant(text), WithoutVariant(first.mOut)) << "the copy reads unlike the original";
        }
    }
}

// The demo's cloud set as the loopback service serves it: its files, and the manifest the service
// makes of them (the game keeps it in its Meta folder), each through its dump in the three forms.
TEST_F(QvToolDemoWalkTest, TheCloudSetAndItsManifestReadAlike) {
    const std::string folder = std::string(DEMO_CLOUD_DIR) + "/" + kDemoCloudSetName;
    std::vector<DemoEntry> files;
    std::vector<CloudServer::Entry> served;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        const std::string name = item.path().filename().string();
        DemoEntry entry{name, ReadFileBytes(item.path().string())};
        ASSERT_FALSE(entry.mBytes.empty()) << name;
        const std::string bytes(entry.mBytes.begin(), entry.mBytes.end());
        served.push_back({name, "http://127.0.0.1/files/" + std::string(kDemoCloudSetName) + "/" + name,
                          CloudServer::Md5Hex(bytes), int64_t(bytes.size())});
        files.push_back(std::move(entry));
    }
    ASSERT_FALSE(files.empty()) << folder;
    const std::string manifestName = std::string(kDemoCloudSetName) + ".json";
    const std::string manifest = CloudServer::MakeManifest(served, "fsk-" + std::string(kDemoCloudSetName));
    files.push_back({manifestName, std::vector<uint8_t>(manifest.begin(), manifest.end())});
    const Laid laid = Lay(mTree, "cloud", files);
    for (const DemoEntry& file : files) {
        SCOPED_TRACE(file.mName);
        const char* command = file.mName == manifestName ? "manifest-dump" : DumpOfExtension(ExtensionOf(file.mName));
        ASSERT_NE(command, nullptr) << "a kind the cloud set serves that no dump reads";
        const std::string text = ExpectAlikeInThreeForms(command, laid, file.mName);
        if (file.mName == manifestName) {
            EXPECT_EQ(text.rfind(manifestName + ": manifest valid, fsk \"fsk-demo_cloud\", total ", 0), 0u) << text;
        }
    }
}

} // namespace
