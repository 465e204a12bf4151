#pragma once
// Types that later folders own but that must be known by name from start-up on: the targets of the
// typed handles, the dialog-graph classes, the animation and renderer structures and the other
// entries of RegisterAllTypes. Until its owner lands, such a type is a name-only placeholder:
// canonical name and Symbol, no size, members, function table, operations or extension. Nothing can
// be made of a placeholder (New answers null), so loads of it fail with a "Cache" line and property
// files skip keys of it as unregistered.
//
// Every owner gives its real getter from its folder's type installs in the wiring list, before the
// first RegisterAllTypes (a per-type registration, like the script value conversions):
//     SetExternalTypeGetter("Scene", &BuildSceneDescription);
// From then on GetTypeDescription<Scene>() and the registration answer the owner's description.
// Owners must not define TypeDescriptionGetter<T>::Get for the classes declared below: the
// definitions here forward to this table.
//
// Invariant: a description handed out is final. An owner's description is handed out as soon as the
// owner has given it; a placeholder only once the owners' registration is closed (the first
// RegisterAllTypes). An ask for a type that has no owner yet, before that, and an owner arriving
// after its placeholder was handed out, stop the program with a line naming the type, in every
// build: either would leave an empty description for the rest of the process.
#include "core/TypeDescriptionFwd.h"
#include "meta/MemberDescription.h"
#include "meta/TypeName.h"

#include <cstdint>

class ActorAgentMapper;
class AnimOrChore;
class AudioData;
class Chore;
class D3DMesh;
class Font;
class K3Texture;
class LanguageDatabase;
class LanguageRes;
class LanguageResource;
class PhonemeTable;
class Scene;
class SoundData;
class StyleGuide;
class StyleGuideRef;
class VoiceData;
class WalkBoxes;

QV_TYPE_NAME(ActorAgentMapper, "ActorAgentMapper");
QV_TYPE_NAME(AnimOrChore, "AnimOrChore");
QV_TYPE_NAME(AudioData, "AudioData");
QV_TYPE_NAME(Chore, "Chore");
QV_TYPE_NAME(D3DMesh, "D3DMesh");
QV_TYPE_NAME(Font, "Font");
QV_TYPE_NAME(K3Texture, "K3Texture");
QV_TYPE_NAME(LanguageDatabase, "LanguageDatabase");
QV_TYPE_NAME(LanguageRes, "LanguageRes");
QV_TYPE_NAME(LanguageResource, "LanguageResource");
QV_TYPE_NAME(PhonemeTable, "PhonemeTable");
QV_TYPE_NAME(Scene, "Scene");
QV_TYPE_NAME(SoundData, "SoundData");
QV_TYPE_NAME(StyleGuide, "StyleGuide");
QV_TYPE_NAME(StyleGuideRef, "StyleGuideRef");
QV_TYPE_NAME(VoiceData, "VoiceData");
QV_TYPE_NAME(WalkBoxes, "WalkBoxes");

QV_DECLARE_TYPE_DESCRIPTION(ActorAgentMapper);
QV_DECLARE_TYPE_DESCRIPTION(AnimOrChore);
QV_DECLARE_TYPE_DESCRIPTION(AudioData);
QV_DECLARE_TYPE_DESCRIPTION(Chore);
QV_DECLARE_TYPE_DESCRIPTION(D3DMesh);
QV_DECLARE_TYPE_DESCRIPTION(Font);
QV_DECLARE_TYPE_DESCRIPTION(K3Texture);
QV_DECLARE_TYPE_DESCRIPTION(LanguageDatabase);
QV_DECLARE_TYPE_DESCRIPTION(LanguageRes);
QV_DECLARE_TYPE_DESCRIPTION(LanguageResource);
QV_DECLARE_TYPE_DESCRIPTION(PhonemeTable);
QV_DECLARE_TYPE_DESCRIPTION(Scene);
QV_DECLARE_TYPE_DESCRIPTION(SoundData);
QV_DECLARE_TYPE_DESCRIPTION(StyleGuide);
QV_DECLARE_TYPE_DESCRIPTION(StyleGuideRef);
QV_DECLARE_TYPE_DESCRIPTION(VoiceData);
QV_DECLARE_TYPE_DESCRIPTION(WalkBoxes);

// Whether the canonical name is one of the externally owned types listed here.
bool IsExternalTypeName(const char* canonicalName);
// Gives a listed type its owner's getter (null puts the placeholder back). False, with a console
// line, for an unlisted name; stops the program while the type's placeholder is built (until
// TypeRegistry::Shutdown).
bool SetExternalTypeGetter(const char* canonicalName, TypeDescriptionGetterFunction getter);
// The owner's description, else the placeholder (built on the first call, which must come after
// the owners' registration closed); null for an unlisted name.
TypeDescription* GetExternalTypeDescription(const char* canonicalName);

// Closes the owners' registration: from here on a type without an owner is handed out as its
// placeholder. RegisterAllTypes calls it first; it stays closed across registry shutdowns.
void CloseTypeOwnerRegistration();
bool IsTypeOwnerRegistrationClosed();

// The last part of RegisterAllTypes: every listed start-up type in its order (real getters,
// owners' getters or placeholders), then the animatable-handle batch, then the last entry.
void RegisterStartupTypes();
// The canonical names of the start-up list, in order (tests and tools walk them).
int32_t GetStartupTypeCount();
const char* GetStartupTypeName(int32_t index);
