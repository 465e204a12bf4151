#pragma once
#include "core/ContainersFwd.h"
#include "core/String.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/TypeName.h"

#include <cstdint>

// Type flag: values of the type cross into scripts as the String at their start.
constexpr uint32_t kTypeScriptText = 0x200;

// A value of a script-defined enumeration: the current enumerator's name. Script-defined
// enumerations are further types ("ScriptEnum:" and a name) with the same layout and operations.
struct ScriptEnum {
    String mCurValue;
};
static_assert(sizeof(ScriptEnum) == 24, "a ScriptEnum is its text");

QV_TYPE_NAME(ScriptEnum, "ScriptEnum");
QV_DECLARE_TYPE_DESCRIPTION(ScriptEnum);

// Sets the text flag on the ScriptEnum description and installs the ScriptEnum operations on it and
// on the given description (equivalence, to text, from text; animation mixer and computed value as
// String's). Until the first call the plain description has neither.
void InstallScriptEnumOperations(TypeDescription* type);

// Flags and enum-value tag of the script-defined enumeration types.
constexpr uint32_t kScriptEnumTypeFlags = 0x860C;
constexpr int32_t kScriptEnumValueTag = 0x400;

// Declares the enumeration type "ScriptEnum:" + name (its one member "mCurValue" listing the allowed
// values in order) and answers it; an enumeration declared before keeps its values: null, nothing
// changed. The type lives until the type registry shuts down.
TypeDescription* DeclareScriptEnumType(const String& name, const DCArray<String>& values);
