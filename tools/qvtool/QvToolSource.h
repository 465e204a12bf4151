#pragma once
// Where a dump command reads its file from, opened the way the engine opens it. Three forms, the
// same for every dump:
//   FILE              a file on the disk: its folder is mounted alone as the home folder and the
//                     file is opened by its own name
//   --archive A NAME  the archive A mounted alone (its flags and name tree serve every entry), NAME
//                     opened in it
//   --home DIR NAME   DIR mounted as the engine mounts its home folder (the "global*.qvarch"
//                     archives of its "global" folder, its own archives as children), NAME opened
//                     through that search list
// NAME and the file's own name follow the engine's rule for relative names: "..", an absolute
// path, an empty part or a NUL is a usage error. Objects load through a fresh object cache by the
// command's type (the type's load reads the stream by name with MetaStream::Open, which inflates
// deflated variants and keeps the serving archive's flags); readers that take names find the file
// through the same search list.
//
// Exit codes, shared by the dumps: 0 read, 1 not readable (the engine's console lines, then one
// "qvtool COMMAND: ..." line on stderr), 2 usage. The types are the caller's to register: qvtool
// runs the engine's wiring list before any command.
#include "core/String.h"
#include "core/TypeDescriptionFwd.h"

#include <memory>
#include <string_view>
#include <vector>

class DirectoryiPhone;
class FileInterface;
class FileSysBase;
class FileSys_Directory;
class HandleObjectInfo;
class MetaStream;
class ObjectCache;
class QVArchive;

class QvToolSource {
public:
    static constexpr int kExitRead = 0;
    static constexpr int kExitUnreadable = 1;
    static constexpr int kExitUsage = 2;

    // `command` names the command in the lines it prints.
    explicit QvToolSource(const char* command);
    // Frees what was loaded (pending property-set callbacks first), then unmounts.
    ~QvToolSource();
    QvToolSource(const QvToolSource&) = delete;
    QvToolSource& operator=(const QvToolSource&) = delete;

    // Argument parsing: takes argv[i] when it is "--archive A" or "--home DIR" (moving i past the
    // value) or the first word that is not an option; false for every other word, which the
    // command then reads itself.
    bool TakeArgument(int argc, char** argv, int& i);
    // Exactly one form with its name.
    bool IsComplete() const;
    // The same forms given directly.
    void SetFile(const char* path);
    void SetArchive(const char* archivePath, const char* name);
    void SetHome(const char* homePath, const char* name);

    // Mounts the source; kExitRead, kExitUnreadable (the folder or archive does not open) or
    // kExitUsage (a name the rule refuses), each failure with its line on stderr.
    int Open();
    // The name objects are opened by (the file's own name in the FILE form).
    const String& GetName() const { return mName; }
    const char* GetCommand() const { return mpCommand; }

    // The object of the name, loaded by the cache as a `type`; null when it does not load (the
    // cache and the reader have said why, and "qvtool COMMAND: cannot load" follows). The object
    // lives as long as the source. Load<T> is the typed form.
    void* LoadObject(TypeDescription* type);
    template <class T>
    T* Load() {
        return static_cast<T*>(LoadObject(::GetTypeDescription<T>()));
    }
    // The cache's record of the last object loaded (memory figures), or null.
    HandleObjectInfo* GetObjectInfo() const { return mpInfo; }
    // Opens the name as a read stream as the engine's loaders do; false, with the line, when it
    // does not open.
    bool OpenStream(MetaStream& stream);
    // Opens the name as a plain file through the search list, as the engine opens files it reads
    // without a stream (headers, manifests); null, with the line, when it is not there. CloseFile
    // gives it back.
    FileInterface* OpenFile();
    void CloseFile(FileInterface* file);
    // "qvtool COMMAND: \"NAME\" <what>" on stderr; kExitUnreadable.
    int Fail(const char* what) const;

private:
    enum class Form { eFile, eArchive, eHome };
    void SetOption(Form form, const char* where);
    int OpenFileForm();
    int OpenArchiveForm();
    int OpenHomeForm();
    void Release();

    const char* mpCommand;
    Form mForm = Form::eFile; // until --archive or --home
    bool mbTwice = false;     // a second form or name was given
    std::string mWhere;       // the archive or the folder, as given
    std::string mPositional;  // the file (FILE form) or the name
    String mName;
    std::unique_ptr<FileSysBase> mpFileSystem;
    std::unique_ptr<ObjectCache> mpCache;
    std::vector<FileSys_Directory*> mOwned; // mounted here, deleted here (last first)
    bool mbGlobalArchives = false;
    HandleObjectInfo* mpInfo = nullptr; // held (one count) while the source lives
};

// The engine's rule for names joined to a folder, as the tools apply it to the names they are
// given (`name` may hold a NUL); the normalised name on success.
bool QvToolCheckName(std::string_view name, String& normalized);
