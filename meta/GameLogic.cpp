#include "meta/GameLogic.h"

#include "core/Symbol.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "meta/PropertySet_local.h"
#include "meta/RuntimePropertySets.h"
#include "meta/SceneServices.h"
#include "meta/resource/EngineServices.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/ObjectCache.h"

namespace {

// Never destroyed at exit: records belong to pools that may be gone by then. Shutdown empties it.
Handle<PropertySet>& LogicHandle() {
    static auto* sHandle = new Handle<PropertySet>();
    return *sHandle;
}

} // namespace

Agent* GameLogicFindAgent(const Symbol& name) { return SceneServices::Get().FindAgent(name); }

Handle<PropertySet> GameLogicGetAgentProperties(Agent* agent) {
    return agent ? SceneServices::Get().GetAgentProperties(agent) : Handle<PropertySet>();
}

void GameLogic::Initialize() {
    const String name(kGameLogicName);
    // A saved game-logic file is read through the cache: give it a record before the set is asked
    // for, so that the run-time set is the loaded one.
    FileSysBase* fileSystem = FileSysBase::Get();
    if (ObjectCache::Get() && fileSystem && fileSystem->Exists(name)) {
        Handle<PropertySet> record(name); // the cache keeps the record
    }
    LogicHandle() = GetOrCreateRuntimePropertySet(name);
    Handle<PropertySet> defaults;
    const String defaultName = GetDefaultPropsName();
    if (!defaultName.empty())
        defaults.SetObject(defaultName);
    SetLogicProps(defaults);
}

void GameLogic::Shutdown() { LogicHandle().Clear(); }

Handle<PropertySet>* GameLogic::GetLogicProps() { return &LogicHandle(); }

void GameLogic::SetLogicProps(const Handle<PropertySet>& handle) {
    PropertySet* logic = DerefPropertySet(LogicHandle());
    if (logic && logic->IsMyParent(handle, true))
        return;
    Clear();
    if (logic && DerefPropertySet(handle))
        logic->AddParent(handle, false);
}

void GameLogic::SetAgent(Agent* agent) { LogicHandle() = GameLogicGetAgentProperties(agent); }

void GameLogic::Clear() {
    PropertySet* logic = DerefPropertySet(LogicHandle());
    if (!logic)
        return;
    logic->ClearParents();
    logic->ClearKeys(true);
}

void GameLogic::SetChangedCallback(const String&) {}

String GameLogic::GetDefaultPropsName() {
    HandleBase* preferences = EngineServices::Get().GetPreferences();
    PropertySet* set = preferences ? DerefPropertySet(*preferences) : nullptr;
    if (!set)
        return String();
    const Symbol key(kDefaultPropsKey);
    String name;
    if (set->GetKeyValue<String>(key, name))
        return name;
    set->SetKeyValue<String>(key, String(), false);
    return String();
}
