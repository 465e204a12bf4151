#pragma once
// The mover transform of an animation a chore plays, with the chore's blocking track laid on top:
// the wrapped value is read at its own controller's time, the blocking track at the time of that
// controller's parent (the chore's clock), and only the blocking track's additive result is
// applied (rotation on the left, translation rotated then added).
//
// Lifetime: the value holds a counted reference to the parent controller and an end handler on the
// wrapped value's controller. When that controller ends it lets go of both borrowed values and the
// parent, and evaluates to nothing from then on; destroyed earlier, it removes its handler itself.
// Without a parent controller the blocking step is skipped. Main thread only.
#include "animation/AnimationValueInterface.h"
#include "core/Ptr.h"
#include "meta/TypeName.h"

class PlaybackController;

class BlockingValue final : public AnimationValueInterfaceBase {
public:
    BlockingValue() = default;
    // Copies the name, flags, both borrowed values and the parent reference, and registers an end
    // handler of its own on the same controller.
    BlockingValue(const BlockingValue& other);
    BlockingValue& operator=(const BlockingValue&) = delete;
    ~BlockingValue() override;

    // Binds the wrapped value, the blocking track and the controller that plays the wrapped value;
    // takes the wrapped value's name and its flags without kAnimValueHolderOwned and
    // kAnimValueNeedsResort.
    void Init(AnimationValueInterfaceBase* value, AnimationValueInterfaceBase* blockingTrack,
              PlaybackController* controller);
    void OnControllerEnd(PlaybackController* controller);

    TypeDescription* GetValueDescription() override;
    // result is a ComputedValue<Transform>.
    void ComputeValue(void* result, PlaybackController* controller, const float* contribution, float time) override;
    TypeDescription* GetTypeDescription() override;
    void* GetObjectPointer() override { return this; }

    AnimationValueInterfaceBase* mpValue = nullptr;
    AnimationValueInterfaceBase* mpBlockingTrack = nullptr;
    Ptr<PlaybackController> mpParentController;

private:
    void Register(PlaybackController* controller);
    void Unregister();

    Ptr<PlaybackController> mpController; // whose end list holds the handler (counted)
};

QV_TYPE_NAME(BlockingValue, "BlockingValue");
QV_DECLARE_TYPE_DESCRIPTION(BlockingValue);
