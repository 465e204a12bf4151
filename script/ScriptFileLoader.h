#pragma once
#include <cstdint>

class FileInterface;
class String;
class TypeDescription;
struct MetaLoadRequest;
struct lua_State;

// Script files reach the state only through here (luaL_loadfile, and so "dofile", "loadfile" and
// "require", forwards to LoadScriptFile). A script file is plain text or a precompiled chunk; its
// enciphered companion has the extension "lenc" and holds the same bytes passed through the engine's
// block cipher in whole 8-byte blocks, the last (size mod 8) bytes stored plain.
//
// Scripts load only from the game's own read-only locations: the home folder with its archives and
// sub-folders ("Localized/" among them), the project folder and the platform folder (location 4);
// never from the user folder, the cloud-save folder or any other directory of the search list (the
// cloud file systems mounted at boot). Names are relative: a name that breaks the name rule fails
// like a missing file, with a level-0 "FileSystem" report.

// The file loader: 0 with the compiled chunk on the stack, or an error status with a message
// ("cannot read <name>: <reason>" and LUA_ERRFILE when neither the file nor its companion opens).
// The chunk is named by the bare file name, as a string chunk. Loading runs nothing.
int LoadScriptFile(lua_State* L, const char* name);

// Whether the name, or its "lenc" companion, can be loaded as a script.
bool ScriptFileExists(const String& name);

// Opens a script file for reading under the location rule; null when refused or not found. The
// caller closes it through FileSysBase::CloseFile.
FileInterface* OpenScriptFile(const String& name);

// Loading (eMetaOpLoad) of a resource type whose files carry script source, such as the dialog
// files. Bytes handed over in memory come from the engine's own callers: the type's default load
// reads them. A file opens only where script files open and `read` reads the object from it (the
// file is closed afterwards); a name that does not open there fails the load with a level-0 line in
// the category.
using ScriptResourceReader = int32_t (*)(TypeDescription* description, MetaLoadRequest& request, FileInterface& file);
int32_t LoadScriptResource(TypeDescription* description, void* request, const char* category,
                           ScriptResourceReader read);

// Scripts larger than this are refused.
constexpr uint64_t kMaxScriptFileBytes = 0x7FFFFFFF;
