#pragma once
#include "core/Symbol.h"

#include <cstdint>

class String;
class MemberDescription;
class TypeDescription;

// The registry: one list of every description built so far, most recently found first.
class TypeRegistry {
public:
    static TypeDescription* GetFirst();
    static void PushFront(TypeDescription* description);

    // Frees version records and heap records, clears every static description and member to zero
    // (so getters build them again), empties the list and releases the type-name pool.
    static void Shutdown();

    // The defaults of the meta operations (MetaOperation.h gives each id's user data). Each has the
    // operation form: (object, description, member or null, user data) -> OperationResult.
    static int32_t DefaultSerialize(void* object, TypeDescription* description, MemberDescription* member,
                                    void* userData);
    static int32_t DefaultLoad(void* object, TypeDescription* description, MemberDescription* member, void* userData);
    static int32_t DefaultStateChecksum(void* object, TypeDescription* description, MemberDescription* member,
                                        void* userData);
    static int32_t DefaultCollectTyped(void* object, TypeDescription* description, MemberDescription* member,
                                       void* userData);
    static int32_t DefaultNewDlgObjIDs(void* object, TypeDescription* description, MemberDescription* member,
                                       void* userData);
    static int32_t ConvertContainer(void* object, TypeDescription* description, MemberDescription* member,
                                    void* userData);
    static int32_t DefaultEquivalence(void* object, TypeDescription* description, MemberDescription* member,
                                      void* userData);
    static int32_t DefaultComparison(void* object, TypeDescription* description, MemberDescription* member,
                                     void* userData);
    static int32_t DefaultArithmetic(void* object, TypeDescription* description, MemberDescription* member,
                                     void* userData);
    static int32_t DefaultResourceExists(void* object, TypeDescription* description, MemberDescription* member,
                                         void* userData);
    static int32_t DefaultGetLength(void* object, TypeDescription* description, MemberDescription* member,
                                    void* userData);
    static int32_t DefaultGetObjectName(void* object, TypeDescription* description, MemberDescription* member,
                                        void* userData);
};

// The description with that name Symbol, or null; a hit moves to the head of the registry. The
// Symbol of an older spelling of the phoneme table's map type finds the current one.
TypeDescription* FindTypeDescription(Symbol symbol);
TypeDescription* FindTypeDescriptionBySymbol(const Symbol& symbol);

// The description whose extension equals the text ignoring ASCII case (move-to-front), or null; the
// sound extensions fall back to "SoundData", compared with case. Empty or null text gives null.
TypeDescription* FindTypeDescriptionByExtension(const char* extension);
TypeDescription* FindTypeDescriptionByExtension(const String& extension);

// The Symbol of the phoneme table map type's older name, and the current name it stands for.
constexpr uint64_t kLegacyPhonemeMapSymbol = 0x864794AA58A0278BULL;
inline constexpr const char* kPhonemeMapTypeName = "Map<Symbol,PhonemeTable::PhonemeEntry,less<Symbol>>";
