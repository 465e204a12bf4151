#pragma once
// Types that later folders own. Two kinds:
// - The types this layer names (the targets of the typed handles below, and two start-up types):
//   until its owner lands, such a type is a name-only placeholder: canonical name and Symbol, no
//   size, members, function table, operations or extension. Nothing can be made of a placeholder
//   (New answers null), so loads of it fail with a "Cache" line and property files skip keys of it
//   as unregistered.
// - The owners' own start-up types (the dialog-graph classes, the animation and renderer
//   structures and the other entries of RegisterAllTypes that this layer does not name): each owner
//   gives them by name with its getter, and RegisterAllTypes registers them after this layer's own
//   list, in the order they were given. A program without the owner has no such type.
//
// Every owner gives its getters from its folder's type installs in the wiring list, before the
// first RegisterAllTypes (a per-type registration, like the script value conversions):
//     SetExternalTypeGetter("Scene", &BuildSceneDescription);
// From then on GetTypeDescription<Scene>() and the registration answer the owner's description.
// Owners must not define TypeDescriptionGetter<T>::Get for the classes declared below: the
// definitions here forward to this table.
//
// Invariant: a description handed out is final. An owner's description is handed out as soon as the
// owner has given it; a placeholder only once the owners' registration is closed (the first
// RegisterAllTypes). An ask for a named type that has no owner yet, before that, an owner arriving
// after its placeholder was handed out, and an owner's getter answering a type of another name, stop
// the program with a line naming the type, in every build: each would leave a wrong description for
// the rest of the process.
#include "core/TypeDescriptionFwd.h"
#include "meta/MemberDescription.h"
#include "meta/TypeName.h"

#include <cstdint>

class ActorAgentMapper;
class AnimOrChore;
class AudioData;
class Chore;
class D3DMesh;
class DialogResource;
class Dlg;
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
QV_TYPE_NAME(DialogResource, "DialogResource");
QV_TYPE_NAME(Dlg, "Dlg");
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
QV_DECLARE_TYPE_DESCRIPTION(DialogResource);
QV_DECLARE_TYPE_DESCRIPTION(Dlg);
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

// Whether the canonical name is an externally owned type: one this layer names, or an owner's
// start-up type given so far.
bool IsExternalTypeName(const char* canonicalName);
// Gives a named type its owner's getter (null puts the placeholder back); stops the program while
// the type's placeholder is built (until TypeRegistry::Shutdown). Any other name is an owner's
// start-up type: a first call adds it at the end of the owners' list, a later one changes its
// getter (null takes it out). The name must live as long as the program (a literal). False, with a
// console line, for an empty name.
bool SetExternalTypeGetter(const char* canonicalName, TypeDescriptionGetterFunction getter);
// The owner's description, else for a named type the placeholder (built on the first call, which
// must come after the owners' registration closed); null for a name no owner gave.
TypeDescription* GetExternalTypeDescription(const char* canonicalName);

// Closes the owners' registration: from here on a type without an owner is handed out as its
// placeholder. RegisterAllTypes calls it first; it stays closed across registry shutdowns.
void CloseTypeOwnerRegistration();
bool IsTypeOwnerRegistrationClosed();

// The last part of RegisterAllTypes: this layer's start-up types in their order (real getters,
// owners' getters or placeholders), the owners' start-up types in theirs, then the
// animatable-handle batch.
void RegisterStartupTypes();
// The canonical names of the start-up list (this layer's, then the owners'), in order (tests and
// tools walk them).
int32_t GetStartupTypeCount();
const char* GetStartupTypeName(int32_t index);
