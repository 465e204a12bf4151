// qvtool archive: build, list, read and change resource archives.
//   archive build OUT [options] INPUT...   INPUT is PATH or NAME=PATH (entry name: lower-cased
//                                          file name of PATH); options below
//   archive ls FILE                        version, layout, chunk size, flags, entries
//   archive cat FILE NAME                  the entry's bytes to standard output
//   archive rm FILE NAME                   removes the entry (plain archives)
//   archive add FILE SRC NAME              adds or replaces the entry from SRC (plain archives)
// ls and cat also read ".zip" files once the zip reader is built in.
#include "tools/qvtool/QvToolCommands.h"

#include "core/FileInterface.h"
#include "core/HuffmanTree.h"
#include "core/Symbol.h"
#include "meta/resource/DirectoryiPhone.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/QVArchive.h"
#include "tools/archive_builder/ArchiveBuilder.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Dispatches one archive subcommand and turns its outcome into an exit code, with bad arguments
// going to the shared usage error. Building gathers options and whole input files in memory before
// an ArchiveBuilder writes the result. The other subcommands mount an existing archive first: ls
// and cat read it, or hand a zip to registered handlers, while rm and add change it inside a
// temporary file system that ChangeSetup puts up and takes down. Argument counts are checked
// before argv is indexed, and error messages go to stderr so that they do not mix with entry bytes
// on stdout.
int ArchiveUsage() { return QvToolUsageError("archive"); }

// Compares case-sensitively, so "a.ZIP" does not end with ".zip". The size test has to come first:
// for a text shorter than the suffix, size() - length would wrap round to a huge unsigned offset.
bool EndsWith(const std::string& text, const char* suffix) {
    const size_t length = std::strlen(suffix);
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

// Appends to bytes without clearing it, so the caller passes an empty string. An empty file
// succeeds with nothing appended.
bool ReadWholeFile(const std::string& path, std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        bytes.append(buffer, got);
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart, and
    // must be asked before fclose ends the stream.
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

// Cuts at the last slash of either kind and lower-cases A to Z alone, so "Art/Menu.TEX" gives
// "menu.tex". Other bytes, such as those of UTF-8 letters, pass through unchanged.
std::string LowerFileName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (char& c : name)
        c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return name;
}

// The number must reach to the end of the text: "12" gives 12, while "12x" stops at the x and
// fails. On failure value keeps what it held.
bool ParseInt(const char* text, int32_t& value) {
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    // Where long is wider than 32 bits, 3000000000 parses without trouble and has to be turned
    // away here, before the cast below would change it.
    if (!end || *end || parsed < INT32_MIN || parsed > INT32_MAX)
        return false;
    value = int32_t(parsed);
    return true;
}

// Options first, then inputs; answers false on a bad option.
bool ParseBuildOption(int argc, char** argv, int& i, ArchiveBuildOptions& options, ArchiveBuilder& builder) {
    const std::string option = argv[i];
    // The branches below test the option name and this flag before they reach argv[++i], so i
    // moves on just for the matching option and is left on its value. A value missing at the end
    // of the line falls through to the final false.
    const bool hasValue = i + 1 < argc;
    int32_t number = 0;
    if (option == "--chunked") {
        options.mbChunked = true;
    } else if (option == "--encipher") {
        options.mbEnciphered = true;
    } else if (option == "--no-symbol-text") {
        options.mbNoSymbolText = true;
    } else if (option == "--no-size-blocks") {
        options.mbNoSizeBlocks = true;
    } else if (option == "--version" && hasValue && ParseInt(argv[++i], number)) {
        options.mVersion = number;
    } else if (option == "--chunk-kb" && hasValue && ParseInt(argv[++i], number)) {
        options.mChunkSizeKB = number;
    } else if (option == "--raw-chunk" && hasValue && ParseInt(argv[++i], number)) {
        options.mRawChunks.insert(number);
    } else if (option == "--folder" && hasValue) {
        builder.AddFolder(argv[++i]);
    } else if (option == "--code-tree" && hasValue) {
        // The first colon splits symbol from frequency: "hello:5" stores the hash of "hello" with
        // frequency 5. Plain "hello" has no colon, so substr(0, npos) keeps it whole and the
        // frequency stays 1.
        const std::string symbol = argv[++i];
        const size_t colon = symbol.find(':');
        int32_t frequency = 1;
        if (colon != std::string::npos && !ParseInt(symbol.c_str() + colon + 1, frequency))
            return false;
        options.mbHasCodeTree = true;
        const Symbol hashed = Symbol::FromString(String(symbol.substr(0, colon).c_str()));
        options.mCodeTree.push_back({hashed.mCrc64, uint32_t(frequency)});
    } else {
        return false;
    }
    return true;
}

// The caller has shifted argv: argv[0] is "build", argv[1] the output path, and options start at
// argv[2]. An unreadable input ends the run before WriteFile is reached.
int Build(int argc, char** argv) {
    if (argc < 2)
        return ArchiveUsage();
    ArchiveBuilder builder;
    ArchiveBuildOptions options;
    int i = 2;
    // Stops at the first argument without leading dashes; from there on every argument counts as
    // an input, even one that starts with "--".
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        if (!ParseBuildOption(argc, argv, i, options, builder)) {
            std::fprintf(stderr, "qvtool archive build: bad option \"%s\"\n", argv[i]);
            return ArchiveUsage();
        }
    }
    // Replaces the builder's options as a whole, before the first AddFile. Folders are not among
    // them, since ParseBuildOption gave those to the builder directly.
    builder.Options() = options;
    for (; i < argc; ++i) {
        const std::string input = argv[i];
        // The first equals sign splits name from path: "Menu.tex=art/m.tex" is added as "Menu.tex"
        // with its case kept, whereas a bare "art/Menu.tex" is added as "menu.tex". A path that
        // itself contains an equals sign needs an explicit name in front.
        const size_t equals = input.find('=');
        const std::string path = equals == std::string::npos ? input : input.substr(equals + 1);
        const std::string name = equals == std::string::npos ? LowerFileName(path) : input.substr(0, equals);
        std::string bytes;
        if (!ReadWholeFile(path, bytes)) {
            std::fprintf(stderr, "qvtool archive build: cannot read \"%s\"\n", path.c_str());
            return 1;
        }
        builder.AddFile(name, bytes);
    }
    std::string error;
    if (!builder.WriteFile(argv[1], &error)) {
        std::fprintf(stderr, "qvtool archive build: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

void PrintFlags(const QVArchive& archive) {
    std::printf("flags:");
    if (archive.IsEnciphered())
        std::printf(" enciphered");
    if (archive.HasNoSymbolText())
        std::printf(" symbols-without-text");
    if (archive.HasNoSizeBlocks())
        std::printf(" no-size-blocks");
    if (HuffmanTree* tree = archive.GetCodeTree())
        std::printf(" code-tree(%d symbols)", tree->GetLeaves().mCount);
    std::printf("\n");
}

int List(QVArchive& archive) {
    std::printf("version: %d\n", archive.GetVersion());
    if (archive.IsChunked())
        std::printf("layout: chunked, %d KB chunks, %d chunks\n", archive.GetChunkSizeKB(), archive.GetChunkCount());
    else
        std::printf("layout: plain\n");
    PrintFlags(archive);
    std::printf("data: start %d, size %d\n", archive.GetDataStart(), archive.GetDataSize());
    for (const String& folder : archive.GetFolders())
        std::printf("folder: %s\n", folder.c_str());
    std::printf("entries: %d\n", int(archive.GetFileTable().size()));
    for (const QVArchive::FileInfo& entry : archive.GetFileTable())
        std::printf("%12d %12d  %s\n", entry.mOffset, entry.mSize, entry.mpName);
    return 0;
}

// Copies in pieces of at most 65536 bytes: an entry of 100000 goes out as 65536 and then 34464. A
// short read or write ends the loop, but bytes already written stay written. An entry of size 0
// prints nothing and succeeds.
int Cat(QVArchive& archive, const char* name) {
    FileInterface* file = archive.OpenFile(name, FileInterface::kModeRead);
    if (!file) {
        std::fprintf(stderr, "qvtool archive cat: no entry \"%s\"\n", name);
        return 1;
    }
    char buffer[65536];
    int32_t left = file->GetSize();
    bool ok = true;
    while (ok && left > 0) {
        const int32_t piece = left < int32_t(sizeof(buffer)) ? left : int32_t(sizeof(buffer));
        ok = file->Read(buffer, piece) == piece && std::fwrite(buffer, 1, size_t(piece), stdout) == size_t(piece);
        left -= piece;
    }
    archive.CloseFile(file);
    if (!ok)
        std::fprintf(stderr, "qvtool archive cat: reading \"%s\" failed\n", name);
    return ok ? 0 : 1;
}

// A file system for changes: the archive's folder in the search list, and a scratch folder as
// location 4 for "temp.data", removed afterwards.
class ChangeSetup {
public:
    // A path that realpath cannot resolve is kept as given. The constructor reports no failure
    // itself, so the caller must check IsReady() before mounting anything.
    explicit ChangeSetup(const std::string& archivePath) {
        char resolved[PATH_MAX];
        mArchivePath = realpath(archivePath.c_str(), resolved) ? resolved : archivePath;
        const size_t slash = mArchivePath.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "./" : mArchivePath.substr(0, slash + 1);
        // mkdtemp overwrites the six X's with the name it created, so this has to be a writable
        // array and not a pointer to a literal.
        char scratch[] = "/tmp/qvtool.XXXXXX";
        if (mkdtemp(scratch))
            mScratch = scratch;
        mpFolder = new DirectoryiPhone();
        mpScratch = new DirectoryiPhone();
        mbReady = !mScratch.empty() && mpFolder->Open(folder.c_str(), false, 0) &&
                  mpScratch->Open((mScratch + "/").c_str(), false, 0);
        QvToolMountQuiet quiet;
        mFileSys.AddDirectory(mpFolder, false);
        mFileSys.SetLocationDirectory(FileSysBase::kLocationPlatform, mpScratch);
    }
    // The file system was handed both directory pointers, so it is shut down before they are
    // deleted. This class allocated them and frees them.
    ~ChangeSetup() {
        QvToolMountQuiet quiet;
        mFileSys.Shutdown();
        delete mpFolder;
        delete mpScratch;
        // rmdir removes a folder only when it is empty, hence the unlink first. Without a scratch
        // folder the first path would become "/temp.data" in the root, so the step is skipped.
        if (!mScratch.empty()) {
            unlink((mScratch + "/temp.data").c_str());
            rmdir(mScratch.c_str());
        }
    }
    bool IsReady() const { return mbReady; }
    const std::string& GetArchivePath() const { return mArchivePath; }

private:
    FileSysBase mFileSys;
    DirectoryiPhone* mpFolder = nullptr;
    DirectoryiPhone* mpScratch = nullptr;
    std::string mArchivePath;
    std::string mScratch;
    bool mbReady = false;
};

int Change(const std::string& command, int argc, char** argv) {
    if ((command == "rm" && argc != 4) || (command == "add" && argc != 5))
        return ArchiveUsage();
    // Declared ahead of the archive so that it is destroyed after it: the file system and the
    // scratch folder outlast the QVArchive.
    ChangeSetup setup(argv[2]);
    if (!setup.IsReady()) {
        std::fprintf(stderr, "qvtool archive %s: cannot set up folders for \"%s\"\n", command.c_str(), argv[2]);
        return 1;
    }
    QVArchive archive;
    if (!archive.Mount(setup.GetArchivePath().c_str()))
        return 1;
    bool changed = false;
    if (command == "rm") {
        // The name is lower-cased before the lookup, so "Menu.TEX" asks for "menu.tex"; add passes
        // its entry name on as typed.
        String name(argv[3]);
        name.ToLower();
        changed = archive.RemoveFile(name);
        if (!changed)
            std::fprintf(stderr, "qvtool archive rm: no entry \"%s\" removed\n", argv[3]);
    } else {
        char resolved[PATH_MAX];
        const std::string source = realpath(argv[3], resolved) ? resolved : argv[3];
        QVArchive::SourceMap sources;
        // The source path is the key and the entry name the value.
        sources[String(source.c_str())] = String(argv[4]);
        changed = archive.AddFiles(sources);
    }
    return changed ? 0 : 1;
}

int Read(const std::string& command, int argc, char** argv) {
    if ((command == "ls" && argc != 3) || (command == "cat" && argc != 4))
        return ArchiveUsage();
    const std::string path = argv[2];
    if (EndsWith(path, ".zip")) {
        const QvToolZipHandlers& zip = GetQvToolZipHandlers();
        // Each command tests its own pointer, because a null one must not be called below.
        const bool handler = command == "ls" ? zip.mpList != nullptr : zip.mpCat != nullptr;
        if (!handler) {
            std::fprintf(stderr, "qvtool archive %s: zip files cannot be read by this build yet\n", command.c_str());
            return 1;
        }
        return command == "ls" ? zip.mpList(path.c_str()) : zip.mpCat(path.c_str(), argv[3]);
    }
    QVArchive archive;
    if (!archive.Mount(path.c_str()))
        return 1;
    return command == "ls" ? List(archive) : Cat(archive, argv[3]);
}

} // namespace

int QvToolArchive(int argc, char** argv) {
    if (argc < 2)
        return ArchiveUsage();
    const std::string command = argv[1];
    // Build gets argv moved on by one, while Read and Change take it whole, with the command in
    // argv[1] and the file in argv[2].
    if (command == "build")
        return Build(argc - 1, argv + 1);
    if (command == "ls" || command == "cat")
        return Read(command, argc, argv);
    if (command == "rm" || command == "add")
        return Change(command, argc, argv);
    return ArchiveUsage();
}
