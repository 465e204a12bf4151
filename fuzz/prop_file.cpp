// Property-file fuzzer. The input is up to three files, a.prop, b.prop and c.prop:
//   u16 length of a | u16 length of b | a's bytes | b's bytes | c's bytes (the rest)
// (lengths are cut to what is there). They are written into a temporary home folder so that parent
// names and cycles between them are followed; a.prop is loaded in a load batch through the object
// cache, then looked up through its parents, counted, pruned, written back and read again.
// MakePropFileSeeds lays seed inputs with the engine's own writers (prop_file_seeds writes them to a
// folder); a CTest replays them, and their truncations, through this entry point.
#include "core/Set.h"
#include "core/String.h"
#include "core/Vector3.h"
#include "meta/ContainerReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/MetaStream.h"
#include "meta/PropertySet.h"
#include "meta/SymbolReflection.h"
#include "meta/ValueTypeReflection.h"
#include "meta/resource/DirectoryiPhone.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

std::vector<std::vector<uint8_t>> MakePropFileSeeds();

namespace {

const char* const kFileNames[] = {"a.prop", "b.prop", "c.prop", "out.prop"};
const char* const kKeyNames[] = {"int", "float", "text", "vector", "symbol", "set", "inner", "flag"};

// One home folder and file system for the whole run; the folder goes at exit.
struct PropFuzzWorld {
    std::string mHome;
    FileSysBase mFileSystem;
    DirectoryiPhone mFolder;

    PropFuzzWorld() {
        InstallIntrinsicOperations();
        GetTypeDescription<PropertySet>();
        GetTypeDescription<Vector3>();
        GetTypeDescription<Symbol>();
        GetTypeDescription<Set<String>>();
        char pattern[] = "/tmp/qvpropfuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        mHome = std::string(made ? made : "/tmp") + "/";
        for (const char* name : kFileNames)
            WriteFile(name, nullptr, 0); // listed from the start; contents change per input
        mFolder.Open(String(mHome.c_str()), false, FileSys_Directory::kFlagLocationUser);
        mFileSystem.SetLocationDirectory(FileSysBase::kLocationHome, &mFolder);
        mFileSystem.AddDirectory(&mFolder, true);
    }

    void WriteFile(const char* name, const uint8_t* bytes, size_t size) const {
        if (FILE* file = std::fopen((mHome + name).c_str(), "wb")) {
            if (size)
                std::fwrite(bytes, 1, size, file);
            std::fclose(file);
        }
    }

    std::string ReadFile(const char* name) const {
        std::string bytes;
        if (FILE* file = std::fopen((mHome + name).c_str(), "rb")) {
            char buffer[4096];
            size_t got;
            while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
                bytes.append(buffer, got);
            std::fclose(file);
        }
        return bytes;
    }
};

PropFuzzWorld* gpWorld = nullptr;

void RemoveWorldFiles() {
    if (!gpWorld)
        return;
    for (const char* name : kFileNames)
        std::remove((gpWorld->mHome + name).c_str());
    rmdir(gpWorld->mHome.c_str());
}

PropFuzzWorld& World() {
    if (!gpWorld) {
        gpWorld = new PropFuzzWorld();
        std::atexit(&RemoveWorldFiles);
    }
    return *gpWorld;
}

uint16_t ReadLength(const uint8_t* data) { return uint16_t(data[0] | (data[1] << 8)); }

void Exercise(PropertySet& set) {
    int number = 0;
    float real = 0;
    String text;
    for (const char* name : kKeyNames) {
        const Symbol key(name);
        set.GetKeyValue<int>(key, number);
        set.GetKeyValue<float>(key, real);
        set.GetKeyValue<String>(key, text);
        set.ExistKey(key, true);
        set.FindKeyOrigin(key);
    }
    set.GetNumKeys(true);
    Set<Symbol> keys;
    set.GetKeys(keys, true);
    for (const Symbol& key : keys)
        set.GetKeyType(key);
    set.PruneInheritedKeys();
    set.SetKeyValue(Symbol("int"), 1);

    MetaStream writer;
    if (writer.Open(String("out.prop"), MetaStream::eModeWrite)) {
        PerformMetaOperation(&set, GetTypeDescription<PropertySet>(), nullptr, eMetaOpSerialize, &writer);
        writer.Close();
    }
    MetaStream reader;
    if (reader.Open(String("out.prop"), MetaStream::eModeRead)) {
        PropertySet again;
        PerformMetaOperation(&again, GetTypeDescription<PropertySet>(), nullptr, eMetaOpSerialize, &reader);
        reader.Close();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PropFuzzWorld& world = World();
    size_t lengths[3] = {0, 0, 0};
    size_t offset = 0;
    if (size >= 4) {
        lengths[0] = ReadLength(data);
        lengths[1] = ReadLength(data + 2);
        offset = 4;
    }
    for (int i = 0; i < 3; ++i) {
        size_t left = size - offset;
        size_t length = i == 2 ? left : (lengths[i] < left ? lengths[i] : left);
        world.WriteFile(kFileNames[i], data + offset, length);
        offset += length;
    }
    {
        ObjectCache cache;
        {
            PropertySet::BeginLoadBatch();
            Handle<PropertySet> root("a.prop");
            PropertySet* set = root.Get();
            PropertySet::EndLoadBatch();
            if (set)
                Exercise(*set);
        }
        PropertySet::ProcessPendingCallbacks();
    }
    HandleObjectInfo::DeleteUnreferenced();
    return 0;
}

// ---- Seeds -----------------------------------------------------------------------------------------

namespace {

// Writes a set as `name` in the world's home folder, its parents named (each must have a file).
template <class Fill>
std::string WriteSeedFile(const char* name, std::initializer_list<const char*> parents, Fill fill,
                          uint32_t magic = kMetaMagicSymbolB) {
    {
        ObjectCache cache;
        {
            PropertySet set;
            for (const char* parent : parents)
                set.AddParent(Handle<PropertySet>(parent), false);
            fill(set);
            MetaStream stream;
            if (stream.Open(String(name), MetaStream::eModeWrite)) {
                stream.SetWriteMagic(magic);
                PerformMetaOperation(&set, GetTypeDescription<PropertySet>(), nullptr, eMetaOpSerialize, &stream);
                stream.Close();
            }
        }
        PropertySet::ProcessPendingCallbacks();
    }
    HandleObjectInfo::DeleteUnreferenced();
    return World().ReadFile(name);
}

void FillMany(PropertySet& set) {
    set.SetKeyValue(Symbol("int"), 7);
    set.SetKeyValue(Symbol("float"), 2.5f);
    set.SetKeyValue(Symbol("text"), String("a text that is longer than the inline buffer"));
    set.SetKeyValue(Symbol("vector"), Vector3{1, 2, 3});
    set.SetKeyValue(Symbol("symbol"), Symbol("value"));
    Set<String> names;
    names.insert(String("x"));
    names.insert(String("y"));
    set.SetKeyValue(Symbol("set"), names);
    set.SetKeyValue(Symbol("flag"), true);
}

std::vector<uint8_t> Pack(const std::string& a, const std::string& b, const std::string& c) {
    std::vector<uint8_t> input = {uint8_t(a.size()), uint8_t(a.size() >> 8), uint8_t(b.size()), uint8_t(b.size() >> 8)};
    for (const std::string* file : {&a, &b, &c})
        input.insert(input.end(), file->begin(), file->end());
    return input;
}

} // namespace

// Chains, a cycle, a self-parent, a nested set and the plain variant, each packed as one input.
std::vector<std::vector<uint8_t>> MakePropFileSeeds() {
    World();
    auto empty = [](PropertySet&) {};
    std::vector<std::vector<uint8_t>> seeds;
    for (const char* name : {"a.prop", "b.prop", "c.prop"})
        WriteSeedFile(name, {}, empty);

    std::string c = WriteSeedFile("c.prop", {}, &FillMany);
    std::string b = WriteSeedFile("b.prop", {"c.prop"}, [](PropertySet& set) { set.SetKeyValue(Symbol("int"), 2); });
    std::string a = WriteSeedFile("a.prop", {"b.prop", "c.prop"}, [](PropertySet& set) {
        set.SetKeyValue(Symbol("float"), 1.0f);
        PropertySet inner;
        inner.SetKeyValue(Symbol("int"), 3);
        set.SetKeyValue(Symbol("inner"), inner);
    });
    seeds.push_back(Pack(a, b, c));

    // a and b name each other (b is written while a's file names the old b).
    std::string cycleA = WriteSeedFile("a.prop", {"b.prop"}, &FillMany);
    std::string cycleB =
        WriteSeedFile("b.prop", {"a.prop"}, [](PropertySet& set) { set.SetKeyValue(Symbol("int"), 5); });
    seeds.push_back(Pack(cycleA, cycleB, ""));

    std::string self = WriteSeedFile("a.prop", {"a.prop"}, &FillMany);
    seeds.push_back(Pack(self, "", ""));

    std::string plainC = WriteSeedFile("c.prop", {}, &FillMany, kMetaMagicSymbolPlain);
    std::string plainA = WriteSeedFile(
        "a.prop", {"c.prop"}, [](PropertySet& set) { set.SetKeyValue(Symbol("int"), 1); }, kMetaMagicSymbolPlain);
    seeds.push_back(Pack(plainA, "", plainC));
    seeds.push_back(Pack(WriteSeedFile("a.prop", {}, empty, kMetaMagicSymbolPlain), "", ""));

    // A version word the reader refuses, on the root and on a parent (the writer keeps it as set).
    auto unknownVersion = [](PropertySet& set) {
        FillMany(set);
        set.mPropVersion = 385570305;
    };
    WriteSeedFile("b.prop", {}, empty); // a parent is written only while it loads
    std::string futureA = WriteSeedFile("a.prop", {"b.prop"}, unknownVersion);
    std::string knownA =
        WriteSeedFile("a.prop", {"b.prop"}, [](PropertySet& set) { set.SetKeyValue(Symbol("int"), 4); });
    std::string futureB = WriteSeedFile("b.prop", {}, unknownVersion);
    seeds.push_back(Pack(futureA, futureB, ""));
    seeds.push_back(Pack(knownA, futureB, ""));
    return seeds;
}
