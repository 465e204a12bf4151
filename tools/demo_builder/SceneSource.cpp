/*
 * Turns the text form of a scene into the bytes of a scene file. ParseScene reads the source line
 * by line into a Scene, passing agent lines to AddRecord and key lines to SetRecordKey; the record
 * made by the last agent line is the state that links them. The helpers give only a reason, and
 * ParseScene puts the line number in front. MakeSceneBytes then serialises the Scene into memory
 * and reads the bytes back, and WriteDemoScene does this for the demo folder after loading its
 * property sets.
 */
#include "tools/demo_builder/SceneSource.h"

#include "core/FileMemory.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/PropertySet.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "scene/SceneWiring.h"
#include "tools/demo_builder/DemoBuilder.h"

#include <sstream>

namespace {

// "word rest": the rest when the line starts with the word and a blank (or is the word alone).
bool Directive(const std::string& line, const char* word, std::string& rest) {
    const std::string prefix(word);
    if (line.compare(0, prefix.size(), prefix) != 0)
        return false;
    // A longer word that merely begins with the directive is refused: "agents x" is not "agent".
    // The word alone passes and gives an empty rest.
    if (line.size() > prefix.size() && line[prefix.size()] != ' ' && line[prefix.size()] != '\t')
        return false;
    rest = TrimSourceText(line.substr(prefix.size()));
    return true;
}

bool AddRecord(Scene& scene, const std::string& rest, Scene::AgentInfo*& record, std::string& reason) {
    std::vector<std::string> fields = SplitSourceFields(rest);
    // The first field is the name and each later one a class set, so a record needs at least two.
    if (fields.size() < 2 || fields[0].empty()) {
        reason = "expected \"agent NAME | CLASS SET [| CLASS SET...]\"";
        return false;
    }
    const String name(fields[0].c_str());
    if (scene.FindAgent(Symbol(name.c_str()))) {
        reason = "agent \"" + fields[0] + "\" given twice";
        return false;
    }
    record = scene.AddAgentInfo(name, Handle<PropertySet>(), Vector3(), Quaternion(), false);
    for (size_t i = 1; i < fields.size(); ++i) {
        Handle<PropertySet> classSet{String(fields[i].c_str())};
        // An empty field is caught before the handle is asked for its object, which is what makes
        // the set load.
        if (fields[i].empty() || !classSet.Get()) {
            reason = "class set \"" + fields[i] + "\" does not load";
            return false;
        }
        // Parents are added in the order they are written on the line.
        record->mAgentSceneProps.AddParent(classSet, false);
    }
    return true;
}

// A key line replaces the record's key of that name.
bool SetRecordKey(Scene::AgentInfo* record, const std::string& line, std::string& reason) {
    // The record stays null until an agent line has been read.
    if (!record) {
        reason = "a key line before the first agent";
        return false;
    }
    const std::vector<std::string> fields = SplitSourceFields(line);
    // The old key goes before the new one is parsed, so the line's own type and value take its
    // place. Fields may be empty, hence the test before the first is used.
    if (!fields.empty())
        record->mAgentSceneProps.RemoveKey(Symbol(fields[0].c_str()), true);
    std::string lineError;
    if (!ParsePropertySource(line, record->mAgentSceneProps, lineError)) {
        reason = lineError.substr(lineError.find(':') + 2);
        return false;
    }
    return true;
}

bool ParseScene(const std::string& source, Scene& scene, std::string& error) {
    std::stringstream stream(source);
    Scene::AgentInfo* record = nullptr;
    int number = 0;
    for (std::string raw; std::getline(stream, raw);) {
        // Blank and comment lines are counted too, so the number in an error matches the source
        // text.
        ++number;
        const std::string line = TrimSourceText(raw);
        if (line.empty() || line[0] == '#')
            continue;
        std::string rest;
        std::string reason;
        bool ok = true;
        // An empty name means the first directive has not been read. The branch accepts only a
        // name that is not empty, so it is left for good once it succeeds.
        if (scene.mName.empty()) {
            ok = Directive(line, "scene", rest) && !rest.empty();
            if (ok)
                scene.mName = rest.c_str();
            else
                reason = "expected \"scene NAME\" first";
        } else if (line == "hidden") {
            scene.mbHidden = true;
        } else if (Directive(line, "reference", rest)) {
            // The reason is set even on success, but it is read only when ok is false.
            ok = !rest.empty() && scene.mReferencedScenes.Add(HandleLock<Scene>(String(rest.c_str())));
            reason = "expected \"reference SCENE\"";
        } else if (Directive(line, "agent", rest)) {
            ok = AddRecord(scene, rest, record, reason);
        } else {
            ok = SetRecordKey(record, line, reason);
        }
        if (!ok) {
            error = "line " + std::to_string(number) + ": " + reason;
            return false;
        }
    }
    // Reached when the source holds nothing but blank lines and comments.
    if (scene.mName.empty()) {
        error = "no \"scene NAME\" line";
        return false;
    }
    return true;
}

} // namespace

bool MakeSceneBytes(const std::string& source, std::vector<uint8_t>& bytes, std::string& error) {
    InstallSceneFolder();
    Scene scene;
    if (!ParseScene(source, scene, error))
        return false;
    FileMemory memory;
    MetaStream stream;
    if (!stream.OpenFile(&memory, MetaStream::eModeWrite)) {
        error = "the stream does not open";
        return false;
    }
    PerformMetaOperation(&scene, GetSceneDescription(), nullptr, eMetaOpSerialize, &stream);
    // The stream is closed before the size is taken, so that the memory holds the finished file.
    if (stream.Close() != 1) {
        error = "the scene does not write";
        return false;
    }
    bytes.assign(size_t(memory.GetSize()), 0);
    // Writing has moved the position, so it goes back to the start before the read.
    memory.Seek(0, 0);
    if (!bytes.empty() && memory.Read(bytes.data(), int32_t(bytes.size())) != int32_t(bytes.size())) {
        error = "the written scene does not read back";
        return false;
    }
    return true;
}

bool WriteDemoScene(const std::string& demoDir, std::vector<uint8_t>& bytes, std::string& error) {
    // Loaded first and kept until the function returns, because the class sets named in the source
    // are looked up while it is parsed.
    DemoPropertySets sets;
    if (!sets.Load(demoDir, error))
        return false;
    std::string source;
    if (!ReadSourceFile(demoDir + "/demo.scene.txt", source)) {
        error = "cannot read \"" + demoDir + "/demo.scene.txt\"";
        return false;
    }
    if (!MakeSceneBytes(source, bytes, error)) {
        error = "demo.scene.txt: " + error;
        return false;
    }
    return true;
}
