#pragma once
// Rules tests: the property-file fixture (home folder, cache) with every type registered and the
// game-logic set made, builders of logic items, and a writer of ".rules" files through the engine's
// own stream code.
#include "PropertySetTestUtil.h"

#include "common/ServiceRecorders.h"
#include "meta/GameLogic.h"
#include "meta/SceneServices.h"
#include "meta/IntrinsicTypes.h"
#include "meta/LogicGroup.h"
#include "meta/MetaStream.h"
#include "meta/RegisterAllTypes.h"
#include "meta/Rule.h"
#include "meta/Rules.h"
#include "meta/SymbolReflection.h"

#include <string>

namespace rules_test {

inline LogicGroup::LogicItem& AddItem(LogicGroup& group, const char* itemName,
                                      const char* subject = LogicGroup::kGameLogicSubject) {
    LogicGroup::LogicItem& item = group.mItems[String(itemName)];
    item.mName = subject;
    return item;
}

// Writes the rules as a stream file at the path; the close's result.
inline bool WriteRulesFile(const std::string& path, Rules& rules) {
    MetaStream stream;
    if (!stream.Open(String(path.c_str()), MetaStream::eModeWrite))
        return false;
    PerformMetaOperation(&rules, GetTypeDescription<Rules>(), nullptr, eMetaOpSerialize, &stream);
    return stream.Close() == 1;
}

class RulesFileTest : public prop_test::PropertySetFileTest {
protected:
    void SetUp() override {
        prop_test::PropertySetFileTest::SetUp();
        RegisterAllTypes();
        GameLogic::Initialize();
        ASSERT_NE(Logic(), nullptr);
    }
    void TearDown() override {
        GameLogic::Shutdown();
        SceneServices::Install(nullptr);
        EngineServices::Install(nullptr);
        prop_test::PropertySetFileTest::TearDown();
    }

    void InstallPreferences(HandleBase* (*preferences)()) {
        mEngine.mpPreferences = preferences;
        EngineServices::Install(&mEngine);
    }

    static PropertySet* Logic() { return GameLogic::GetLogicProps()->Get(); }
    static const Handle<PropertySet>& LogicHandle() { return *GameLogic::GetLogicProps(); }

    bool WriteRules(const std::string& name, Rules& rules) { return WriteRulesFile(HomePath(name), rules); }

    RecordingEngineServices mEngine;

    template <class T>
    static T LogicValue(const char* key, T fallback) {
        T value = fallback;
        Logic()->GetKeyValue<T>(Symbol(key), value);
        return value;
    }
};

} // namespace rules_test
