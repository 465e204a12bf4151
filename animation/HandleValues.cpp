/*
 * Registers the animated handle and AnimOrChore value classes with the animation loader's stored
 * classes, and gives meta the getters and handle targets it needs beforehand.
 * InstallAnimatedHandleTypes passes type getters on by address, while
 * RegisterAnimatedHandleValueTypes calls them to obtain the descriptions.
 */
#include "animation/HandleValues.h"

#include "animation/HandleMixer.h"
#include "animation/Skeleton.h"
#include "engine/InputMapper.h"
#include "engine/SaveGame.h"
#include "meta/RegisteredTypes.h"

// Each class also joins the classes an animation file may store.
void RegisterAnimatedHandleValueTypes() {
    // Eight value types with three tracks each give 24 classes; the chore track below makes 25.
    ForEachAnimatedHandleValueType([](auto tag) {
        using V = typename decltype(tag)::Type;
        Animation::RegisterStoredValueClass(GetTypeDescription<KeyframedValue<V>>());
        Animation::RegisterStoredValueClass(GetTypeDescription<CompressedKeys<V>>());
        Animation::RegisterStoredValueClass(GetTypeDescription<SingleValue<V>>());
    });
    Animation::RegisterStoredValueClass(GetTypeDescription<KeyframedValue<Handle<Chore>>>());
}

void InstallAnimatedHandleTypes() {
    SetExternalTypeGetter("AnimOrChore", &BuildAnimOrChoreDescription);
    SetExternalTypeGetter("KeyframedValue<Handle<Chore>>", &GetTypeDescription<KeyframedValue<Handle<Chore>>>);
    SetExternalTypeGetter("KeyframedValue<AnimOrChore>", &GetTypeDescription<KeyframedValue<AnimOrChore>>);
    // Each call also adds the mixer row that InstallAnimatedHandleMixer later finds by the
    // handle's name.
    RegisterAnimatableHandleTarget<Animation>();
    RegisterAnimatableHandleTarget<DialogResource>();
    RegisterAnimatableHandleTarget<Dlg>();
    RegisterAnimatableHandleTarget<InputMapper>();
    RegisterAnimatableHandleTarget<SaveGame>();
    RegisterAnimatableHandleTarget<Skeleton>();
}
