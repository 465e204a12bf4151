/*
 * Turns a folder of text sources and the files of the Add functions into a demo pack of two
 * archives, one under default/global and one under older/global. BuildDemoPack puts the made files
 * into the staging folder, collects pairs of disk path and entry name in one source map, and
 * writes the archives from that map at the end. Property texts pass through DemoPropertySets,
 * which caches all of them before it links parents, so a file may name a parent that sorts after
 * it. The first failing step ends the build with its reason in the error string.
 */
#include "tools/demo_builder/DemoBuilder.h"
#include "tools/demo_builder/AudioSource.h"

#include "animation/HandleValues.h"
#include "animation/PhonemeKey.h"
#include "animation/SkeletonWiring.h"
#include "chore/PhonemeTable.h"
#include "core/Color.h"
#include "core/FileMemory.h"
#include "core/Vector2.h"
#include "core/Vector3.h"
#include "meta/ContainerReflection.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/PropertySet.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"
#include "meta/ValueTypeReflection.h"
#include "meta/ValueTypeTextForms.h"
#include "meta/resource/DirectoryiPhone.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/FileiPhone.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "render/D3DMesh.h"
#include "render/Font.h"
#include "render/RenderObject_Text.h"
#include "platform/ios/SoundData.h"
#include "meta/resource/QVArchive.h"
#include "tools/demo_builder/InputMapperSource.h"
#include "tools/demo_builder/SceneSource.h"
#include "tools/demo_builder/EffectSource.h"
#include "tools/demo_builder/FontSource.h"
#include "tools/demo_builder/AnimationSource.h"
#include "tools/demo_builder/ActingSource.h"
#include "tools/demo_builder/ArmWaveSource.h"
#include "tools/demo_builder/FlagSource.h"
#include "tools/demo_builder/LookAtSource.h"
#include "tools/demo_builder/DialogSource.h"
#include "tools/demo_builder/LanguageSource.h"
#include "tools/demo_builder/LipSyncSource.h"
#include "tools/demo_builder/MeshSource.h"
#include "tools/demo_builder/TextureSource.h"
#include "tools/demo_builder/WalkSource.h"
#include "walk/WalkBoxes.h"

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace {

// The descriptions a source may name are built before they are looked up by name.
void BuildValueDescriptions() {
    ::GetTypeDescription<bool>();
    ::GetTypeDescription<int>();
    ::GetTypeDescription<float>();
    ::GetTypeDescription<double>();
    ::GetTypeDescription<String>();
    ::GetTypeDescription<Symbol>();
    ::GetTypeDescription<Vector2>();
    ::GetTypeDescription<Vector3>();
    ::GetTypeDescription<Quaternion>();
    ::GetTypeDescription<Color>();
    ::GetTypeDescription<Set<String>>();
    // The footsteps' foot-node names and sound handles.
    ::GetTypeDescription<DCArray<String>>();
    ::GetTypeDescription<DCArray<Handle<SoundData>>>();
    // The text module's keys: its font handle and alignments; the mesh module's mesh handle. The
    // target's own description gives the extension ("font", "d3dmesh") that a handle's name is
    // resolved by. (The light type comes from the render folder's install call.)
    InstallFontTypes();
    InstallTextTypes();
    ::GetTypeDescription<D3DMesh>();
    ::GetTypeDescription<Handle<D3DMesh>>();
    // The skeleton module's "Skeleton File" (extension "skl").
    RegisterSkeletonTypes();
    // The scene's "Walk Boxes" (extension "wbox") and the walk animator's animation or chore keys.
    InstallWalkBoxesTypes();
    GetWalkBoxesDescription();
    ::GetTypeDescription<Handle<WalkBoxes>>();
    InstallAnimatedHandleTypes();
    // The lip-sync module's phoneme keys and "Phoneme Table" (extension "ptable").
    ::GetTypeDescription<PhonemeKey>();
    InstallPhonemeTableTypes();
    ::GetTypeDescription<Handle<PhonemeTable>>();
}

// The trimmed, non-empty names of a comma-separated list.
std::vector<std::string> SplitNameList(const std::string& text) {
    std::vector<std::string> names;
    size_t start = 0;
    // The <= lets a start at the very end make one last round with an empty name, which is
    // dropped. "a, b," gives "a" from 0 to 1, "b" from 2 to 4, then nothing at 5. Without a
    // further comma the end of the text serves as one, and start moves past it to end the loop.
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        const std::string name = TrimSourceText(text.substr(start, comma - start));
        if (!name.empty())
            names.push_back(name);
        start = comma + 1;
    }
    return names;
}

// The footsteps' lists: names, and sound handles by name, each from a comma-separated list.
bool SetNameListFromText(void* value, TypeDescription* type, const std::string& text) {
    if (type == ::GetTypeDescription<DCArray<String>>()) {
        for (const std::string& name : SplitNameList(text))
            static_cast<DCArray<String>*>(value)->Add(String(name.c_str()));
        return true;
    }
    // SetFromText sends just two types here, so what is not the string list must be the sound list
    // and the cast holds.
    auto& sounds = *static_cast<DCArray<Handle<SoundData>>*>(value);
    for (const std::string& name : SplitNameList(text)) {
        // A fresh handle for each name, so no name can pass on what an earlier one resolved to.
        // One unresolved name fails the whole list.
        Handle<SoundData> sound;
        String source(name.c_str());
        if (PerformMetaOperation(&sound, ::GetTypeDescription<Handle<SoundData>>(), nullptr, eMetaOpFromString,
                                 &source) != eOpDone ||
            sound.GetObjectName().empty())
            return false;
        sounds.Add(sound);
    }
    return true;
}

// The type's from-text operation; two value types have none yet and are read here the same way
// their text forms are written (a double with strtod, a Vector2 as float components), and a set of
// names is read from a comma-separated list.
bool SetFromText(void* value, TypeDescription* type, const std::string& text) {
    // The two list types are taken out before the general path, so their commas are split here
    // whatever operations the types have.
    if (type == ::GetTypeDescription<DCArray<String>>() || type == ::GetTypeDescription<DCArray<Handle<SoundData>>>())
        return SetNameListFromText(value, type, text);
    if (type->GetOperation(eMetaOpFromString)) {
        String source(text.c_str());
        // For handle types a finished operation is not enough: the handle must also have got an
        // object name. An empty text or kHandleEmptyText is exempt, as it asks for an empty
        // handle.
        if (PerformMetaOperation(value, type, nullptr, eMetaOpFromString, &source) != eOpDone)
            return false;
        // A handle whose name resolves to no record would be written as an empty name.
        return !(type->mFlags & kTypeHandle) || text.empty() || text == kHandleEmptyText ||
               !static_cast<HandleBase*>(value)->GetObjectName().empty();
    }
    if (type == ::GetTypeDescription<double>()) {
        char* end = nullptr;
        *static_cast<double*>(value) = std::strtod(text.c_str(), &end);
        // strtod leaves end at the start of the text when it finds no number, so "abc" fails; "1.5
        // s" reads as 1.5.
        return end != text.c_str();
    }
    if (type == ::GetTypeDescription<Vector2>()) {
        // Both components are written through the address of x, which relies on y lying directly
        // behind it in Vector2.
        ParseFloatComponents(String(text.c_str()), &static_cast<Vector2*>(value)->x, 2);
        return true;
    }
    if (type == ::GetTypeDescription<Set<String>>()) {
        // Names separated by commas (a light's groups); an empty text is the empty set.
        auto& names = *static_cast<Set<String>*>(value);
        for (const std::string& name : SplitNameList(text))
            names.insert(String(name.c_str()));
        return true;
    }
    // A type that has a description but no way to be read from text ends here, and ParseLine
    // reports the value as an error.
    return false;
}

// Reads one property such as "Speed | float | 2.5" into the set. The key and type must not be
// empty, but the value may be: "Title | String |" still splits into three fields. A value cannot
// contain '|', since that would make a fourth field.
bool ParseLine(const std::string& line, PropertySet& set, std::string& error) {
    const std::vector<std::string> fields = SplitSourceFields(line);
    if (fields.size() != 3 || fields[0].empty() || fields[1].empty()) {
        error = "expected \"key | type | value\"";
        return false;
    }
    // The lookup by name depends on BuildValueDescriptions having run, which ParsePropertySource
    // does before its first line. A new value type for the sources has to be added there.
    TypeDescription* type = FindTypeDescription(Symbol(fields[1].c_str()));
    if (!type) {
        error = "unknown type \"" + fields[1] + "\"";
        return false;
    }
    const Symbol key(fields[0].c_str());
    if (!set.AddKey(key, type)) {
        error = "key \"" + fields[0] + "\" given twice or of a type that holds no values";
        return false;
    }
    // The value is parsed straight into the set's storage. When that fails the key is already in
    // the set, so a set from a failed parse is partly filled and should be dropped.
    void* value = set.GetKeyValuePtr(key, false);
    if (!value || !SetFromText(value, type, fields[2])) {
        error = "\"" + fields[2] + "\" is no " + fields[1];
        return false;
    }
    return true;
}

} // namespace

// Serialises into memory first and opens the real file last, so a failed serialisation leaves an
// existing file at the path as it was.
bool WritePropertySetFile(PropertySet& set, const std::string& path) {
    FileMemory memory;
    MetaStream stream;
    if (!stream.OpenFile(&memory, MetaStream::eModeWrite))
        return false;
    PerformMetaOperation(&set, ::GetTypeDescription<PropertySet>(), nullptr, eMetaOpSerialize, &stream);
    // The stream is closed before the memory's size is taken, so whatever closing writes is part
    // of the copied bytes. A result of 1 means success.
    if (stream.Close() != 1)
        return false;
    std::vector<char> bytes(size_t(memory.GetSize()));
    // The same memory object was just written to, so it goes back to its start before the bytes
    // are read out.
    memory.Seek(0, 0);
    if (!bytes.empty() && memory.Read(bytes.data(), int32_t(bytes.size())) != int32_t(bytes.size()))
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

bool ReadPropertySetFile(const std::string& path, PropertySet& set) {
    FileiPhone file;
    if (!file.Open(String(path.c_str()), FileInterface::kModeRead, 0))
        return false;
    MetaStream stream;
    if (!stream.OpenFile(&file, MetaStream::eModeRead))
        return false;
    const int32_t result =
        PerformMetaOperation(&set, ::GetTypeDescription<PropertySet>(), nullptr, eMetaOpSerialize, &stream);
    // Both signs are needed: the operation can report failure, and the stream can carry an error
    // of its own. They are combined before the stream is closed.
    const bool ok = result != eOpFailed && !stream.HasError();
    stream.Close();
    file.Close();
    return ok;
}

namespace {

// The name must be longer than the suffix, so a file called just ".prop.txt" does not count and
// cutting the ending never leaves an empty entry name.
bool IsSource(const std::string& name, const char* suffix) {
    const size_t length = std::strlen(suffix);
    return name.size() > length && name.compare(name.size() - length, length, suffix) == 0;
}

// Lists the scripts, property texts and scene texts directly in the folder, without its
// subfolders. A folder that cannot be opened gives an empty list, not an error.
std::vector<std::string> ListSources(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* listing = opendir(folder.c_str())) {
        while (dirent* entry = readdir(listing)) {
            const std::string name = entry->d_name;
            const bool lua = name.size() > 4 && name.compare(name.size() - 4, 4, ".lua") == 0;
            if (lua || IsSource(name, ".prop.txt") || IsSource(name, ".scene.txt"))
                names.push_back(name);
        }
        closedir(listing);
    }
    // readdir promises no order; sorting makes files load, and the first error appear, in the same
    // order on every machine.
    std::sort(names.begin(), names.end());
    return names;
}

// The input mapper sources of <source>/input: each "<name>.imap.txt" written as "<name>.imap" into the
// staging folder and named for the archive.
bool AddInputMappers(const std::string& sourceDir, const std::string& stagingDir, QVArchive::SourceMap& sources,
                     std::string& error) {
    // The folder is optional: when it cannot be opened no names are found and the function
    // succeeds without adding anything.
    const std::string folder = sourceDir + "/input";
    std::vector<std::string> names;
    if (DIR* listing = opendir(folder.c_str())) {
        while (dirent* entry = readdir(listing)) {
            if (IsSource(entry->d_name, ".imap.txt"))
                names.push_back(entry->d_name);
        }
        closedir(listing);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // Cuts the four characters of ".txt", so "keys.imap.txt" becomes the entry "keys.imap".
        const std::string entry = name.substr(0, name.size() - 4);
        std::string text;
        std::vector<uint8_t> bytes;
        if (!ReadSourceFile(folder + "/" + name, text) || !MakeInputMapperBytes(text, bytes, error)) {
            // The right side is built before the assignment, so the mapper's reason, already in
            // error, is kept behind the file name.
            error = "input/" + name + ": " + (error.empty() ? "cannot be read" : error);
            return false;
        }
        const std::string path = stagingDir + "/" + entry;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) {
            error = "cannot write \"" + path + "\"";
            return false;
        }
        sources[String(path.c_str())] = String(entry.c_str());
    }
    return true;
}

// Makes the path one level at a time, as mkdir creates only the last folder: "/tmp/pack" makes
// "/tmp", then "/tmp/pack". Starting at 1 skips a leading slash, which would give an empty name. A
// level that exists already is accepted, so repeated builds work.
bool MakeFolders(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            const std::string partial = path.substr(0, i);
            if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
                return false;
        }
    }
    return true;
}

// An archive without entries, laid by the table writer; the file adder then fills it.
bool WriteEmptyArchive(const std::string& path) {
    FileiPhone output;
    if (!output.Open(String(path.c_str()), FileInterface::kModeWrite, 0))
        return false;
    QVArchive empty;
    const bool written = empty.WriteTable(&output);
    // Close stands on the left so that it runs even when the table could not be written.
    return output.Close() && written;
}

// Adds the source files to an archive that must already exist with a valid table, hence
// WriteEmptyArchive before each call. The file system and its two directories live only for this
// call.
bool FillArchive(const std::string& archivePath, const std::string& stagingDir, const QVArchive::SourceMap& sources) {
    FileSysBase fileSys;
    DirectoryiPhone* folder = new DirectoryiPhone();
    DirectoryiPhone* scratch = new DirectoryiPhone();
    // Keeps the closing slash: "pack/default/global/global_demo.qvarch" gives
    // "pack/default/global/". A path without a slash gives an empty string, because npos + 1 wraps
    // to 0.
    const std::string folderPath = archivePath.substr(0, archivePath.find_last_of('/') + 1);
    bool ok = folder->Open(String(folderPath.c_str()), false, 0) &&
              scratch->Open(String((stagingDir + "/").c_str()), false, 0);
    // Both directories are registered even when one failed to open, so success and failure share
    // the same clean-up below.
    fileSys.AddDirectory(folder, false);
    fileSys.SetLocationDirectory(FileSysBase::kLocationPlatform, scratch);
    if (ok) {
        // The inner scope destroys the archive, and with it the mount, before the file system it
        // works through is shut down.
        QVArchive archive;
        ok = archive.Mount(String(archivePath.c_str())) && archive.AddFiles(sources);
    }
    // Shutdown comes while both directories still exist; deleting them first would leave the file
    // system with dangling pointers.
    fileSys.Shutdown();
    delete folder;
    delete scratch;
    return ok;
}

// The sub-project "older" beside "default": the same files without the dialog graphs' switch, so the
// engine restarted there runs the older dialogs (a running engine cannot turn the graphs off).
bool BuildOlderSubProject(const std::string& packDir, const std::string& stagingDir, QVArchive::SourceMap sources,
                          std::string& error) {
    const std::string globalDir = packDir + "/older/global";
    if (!MakeFolders(globalDir)) {
        error = "cannot make \"" + globalDir + "\"";
        return false;
    }
    // sources is this function's own copy, so erasing leaves the caller's map whole. erase returns
    // the next position, and the iterator is advanced by hand only when nothing was erased.
    for (auto at = sources.begin(); at != sources.end();) {
        if (at->second == String("dialog_system_info.prop"))
            at = sources.erase(at);
        else
            ++at;
    }
    const std::string archivePath = globalDir + "/global_demo.qvarch";
    // The staged files are used a second time here, so the staging folder must still hold them
    // after the first archive is filled.
    if (!WriteEmptyArchive(archivePath) || !FillArchive(archivePath, stagingDir, sources)) {
        error = "cannot write \"" + archivePath + "\"";
        return false;
    }
    return true;
}

} // namespace

bool ParsePropertySource(const std::string& text, PropertySet& set, std::string& error,
                         std::vector<std::string>* parents) {
    // Runs for every source text, so whatever is installed in there must bear being installed
    // again.
    BuildValueDescriptions();
    std::stringstream stream(text);
    int number = 0;
    for (std::string line; std::getline(stream, line);) {
        // Counts blank and comment lines too, so the number in an error matches the line in a text
        // editor.
        ++number;
        const std::string trimmed = TrimSourceText(line);
        // '#' starts a comment only at the beginning of a line; further along it is part of the
        // value.
        if (trimmed.empty() || trimmed[0] == '#')
            continue;
        std::string reason;
        // "parent base.prop" names a parent set, but only for a caller that passed a list;
        // otherwise the line goes to ParseLine and fails for want of fields. The test for '|'
        // keeps a key that begins with "parent " usable: "parent slot | int | 3" is an ordinary
        // property.
        if (parents && trimmed.compare(0, 7, "parent ") == 0 && trimmed.find('|') == std::string::npos) {
            parents->push_back(TrimSourceText(trimmed.substr(7)));
            continue;
        }
        if (!ParseLine(trimmed, set, reason)) {
            error = "line " + std::to_string(number) + ": " + reason;
            return false;
        }
    }
    return true;
}

bool BuildDemoPack(const std::string& sourceDir, const std::string& packDir, const std::string& stagingDir,
                   std::string& error) {
    const std::string globalDir = packDir + "/default/global";
    if (!MakeFolders(globalDir) || !MakeFolders(stagingDir)) {
        error = "cannot make \"" + globalDir + "\" or \"" + stagingDir + "\"";
        return false;
    }
    QVArchive::SourceMap sources;
    {
        // The block limits the life of the sets, and of the cache they made if there was none.
        // Scenes are made inside it, while the sets are still cached; the steps after it cannot
        // count on that cache, and MakeAnimationChoreBytes makes its own when it finds none.
        DemoPropertySets sets;
        if (!sets.Load(sourceDir, error))
            return false;
        for (const auto& [entry, set] : sets.GetSets()) {
            const std::string path = stagingDir + "/" + entry;
            if (!WritePropertySetFile(*set.Get(), path)) {
                error = "cannot write \"" + path + "\"";
                return false;
            }
            sources[String(path.c_str())] = String(entry.c_str());
        }
        // Property texts come up in this list as well, but the loop passes over them because the
        // sets above are written already. Scripts need no conversion and are listed by their path
        // in the source folder, without a staged copy.
        for (const std::string& name : ListSources(sourceDir)) {
            if (IsSource(name, ".lua"))
                sources[String((sourceDir + "/" + name).c_str())] = String(name.c_str());
            if (!IsSource(name, ".scene.txt"))
                continue;
            // "yard.scene.txt" becomes "yard.scene", the name used both in the staging folder and
            // in the archive.
            const std::string entry = name.substr(0, name.size() - 4);
            std::string text;
            std::vector<uint8_t> bytes;
            if (!ReadSourceFile(sourceDir + "/" + name, text) || !MakeSceneBytes(text, bytes, error)) {
                error = name + ": " + (error.empty() ? "cannot be read" : error);
                return false;
            }
            const std::string path = stagingDir + "/" + entry;
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            if (!out) {
                error = "cannot write \"" + path + "\"";
                return false;
            }
            sources[String(path.c_str())] = String(entry.c_str());
        }
    }
    // From here on each step adds to the same map. It is keyed by disk path, so staging a name a
    // second time replaces the file and makes no second entry.
    if (!AddInputMappers(sourceDir, stagingDir, sources, error))
        return false;
    if (!AddDemoTextures(stagingDir, sources, error))
        return false;
    if (!AddDemoFont(stagingDir, sources, error))
        return false;
    if (!AddDemoAudio(stagingDir, sources, error))
        return false;
    if (!AddDemoMeshes(stagingDir, sources, error))
        return false;
    if (!AddDemoAnimations(stagingDir, sources, error))
        return false;
    if (!AddDemoArmWave(stagingDir, sources, error))
        return false;
    if (!AddDemoFlag(stagingDir, sources, error))
        return false;
    if (!AddDemoLookAt(stagingDir, sources, error))
        return false;
    if (!AddDemoActing(stagingDir, sources, error))
        return false;
    if (!AddDemoWalk(sourceDir, stagingDir, sources, error))
        return false;
    if (!AddDemoLipSync(stagingDir, sources, error))
        return false;
    if (!AddDemoLanguage(sourceDir, stagingDir, sources, error))
        return false;
    if (!AddDemoDialogs(sourceDir, stagingDir, sources, error))
        return false;
    if (!AddDemoOldDialogs(sourceDir, stagingDir, sources, error))
        return false;
    if (!AddDemoEffects(sourceDir, stagingDir, sources, error))
        return false;
    const std::string archivePath = globalDir + "/global_demo.qvarch";
    // Reached only when all sources were made, so a mistake in one of them leaves the archive of
    // an earlier build untouched.
    if (!WriteEmptyArchive(archivePath) || !FillArchive(archivePath, stagingDir, sources)) {
        error = "cannot write \"" + archivePath + "\"";
        return false;
    }
    return BuildOlderSubProject(packDir, stagingDir, sources, error);
}

// An existing cache is shared; one is made, and owned by this object, only when there is none.
DemoPropertySets::DemoPropertySets() {
    if (!ObjectCache::Get())
        mpCache = std::make_unique<ObjectCache>();
}

DemoPropertySets::~DemoPropertySets() {
    // The handles go first because they refer to records of the cache. With a shared cache mpCache
    // is null and the reset does nothing.
    mSets.clear();
    mpCache.reset();
}

// Works in two passes: the first parses each text and caches its set, the second links parents by
// name. Linking during the first pass would fail for a parent whose file sorts later, such as
// "a.prop" with the parent "b.prop".
bool DemoPropertySets::Load(const std::string& sourceDir, std::string& error) {
    ObjectCache* cache = ObjectCache::Get();
    std::vector<std::vector<std::string>> parents;
    for (const std::string& name : ListSources(sourceDir)) {
        if (!IsSource(name, ".prop.txt"))
            continue;
        const std::string entry = name.substr(0, name.size() - 4);
        std::string text;
        std::string reason;
        auto set = std::make_unique<PropertySet>();
        // One list per source, even when it stays empty, because parents[i] must belong to
        // mSets[i] in the second pass.
        parents.emplace_back();
        if (!ReadSourceFile(sourceDir + "/" + name, text) ||
            !ParsePropertySource(text, *set, reason, &parents.back())) {
            error = name + ": " + (reason.empty() ? "cannot be read" : reason);
            return false;
        }
        // A set cached under this name before the call is used in place of the new one. The text
        // has still been parsed, so its mistakes are reported, but its values are then dropped.
        HandleObjectInfo* known = cache->FindObjectInfo(String(entry.c_str()));
        Handle<PropertySet> cached;
        if (known && !cache->IsEmptyInfo(known))
            cached = Handle<PropertySet>(known);
        if (!cached.Get()) {
            HandleObjectInfo* info =
                cache->AddObject(String(entry.c_str()), set.get(), ::GetTypeDescription<PropertySet>());
            if (cache->IsEmptyInfo(info)) {
                error = name + ": \"" + entry + "\" is cached already and does not load";
                return false;
            }
            // Ownership passes to the cache only once the record is known to be filled. On the
            // error return above, the unique_ptr still frees the set.
            set.release();
            cached = Handle<PropertySet>(info);
        }
        mSets.emplace_back(entry, cached);
    }
    for (size_t i = 0; i < mSets.size(); ++i) {
        for (const std::string& parentName : parents[i]) {
            Handle<PropertySet> parent{String(parentName.c_str())};
            PropertySet* set = mSets[i].second.Get();
            // IsMyParent is asked first because a set taken from the cache may have this parent
            // already, and a source may name it twice; neither is an error. Only a new link goes
            // through AddParent, whose refusal is reported.
            if (!parent.Get() || (!set->IsMyParent(parent, false) && !set->AddParent(parent, false))) {
                error = mSets[i].first + ".txt: parent \"" + parentName + "\" does not load or closes a cycle";
                return false;
            }
        }
    }
    return true;
}

std::string TrimSourceText(const std::string& text) {
    // '\r' is in the list because files are read in binary and getline leaves it at the end of
    // CRLF lines.
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::vector<std::string> SplitSourceFields(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream stream(line);
    // getline returns nothing for an empty piece at the very end: "a | String |" gives just "a"
    // and "String", and the check below supplies the third field. With a space after the last '|'
    // the loop finds that field itself and trims it to empty.
    for (std::string field; std::getline(stream, field, '|');)
        fields.push_back(TrimSourceText(field));
    // A closing separator leaves an empty last field (an empty text value).
    if (!line.empty() && line.back() == '|')
        fields.emplace_back();
    return fields;
}

// Returns the names, without the folder, of the entries that end in the suffix and have something
// before it, in sorted order. A folder that cannot be opened looks the same as an empty one.
std::vector<std::string> ListSourceFiles(const std::string& folder, const char* suffix) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        const size_t length = std::strlen(suffix);
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > length && name.compare(name.size() - length, length, suffix) == 0)
                names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool ReadSourceFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    // The caller's text is left unchanged when the file cannot be opened.
    if (!in)
        return false;
    std::stringstream buffer;
    // An empty file puts buffer in its failed state, as nothing was inserted, but str() still
    // returns an empty string; the function then succeeds with an empty text.
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}
