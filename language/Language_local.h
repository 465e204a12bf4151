#pragma once
// What the language folder's files share among themselves: the per-type operations that live apart
// from their descriptions and the install steps of the folder's types.
#include <cstdint>

class MemberDescription;
class TypeDescription;

// Add-to-chore-instance of LanguageRes and of LanguageResource: the line played as a chore resource.
int32_t LanguageResAddToChoreInst(void* object, TypeDescription* description, MemberDescription* member,
                                  void* userData);
int32_t LanguageResourceAddToChoreInst(void* object, TypeDescription* description, MemberDescription* member,
                                       void* userData);

// The external-type getters of the newer and the older language types.
void InstallNewerLanguageTypes();
void InstallOlderLanguageTypes();
// The proxy's text as its script value (to-string).
void InstallLanguageScriptValueTypes();
