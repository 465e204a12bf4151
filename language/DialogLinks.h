#pragma once
// What ties playing lines to the dialogs that play them: the dialog-instance id a line's controller
// carries as object data "dialog_instance", and the unnamed cache record that makes a chore built
// in memory playable. Main thread only.
#include "meta/RegisteredTypes.h"
#include "meta/TypeName.h"
#include "meta/resource/Handle.h"

#include <cstdint>

class PlaybackController;

// The older dialogs' instance type; the dialog folder gives it its body. Only the id record that
// controllers carry is known here.
class DialogInstance {
public:
    struct InstanceID {
        int32_t mID = -1;
    };
    static constexpr const char* kObjDataName = "dialog_instance";

    // The id hung on the controller, or -1 when it carries none.
    static int32_t GetInstanceID(PlaybackController* controller);
    // Hangs a new record holding the id on the controller.
    static void SetInstanceID(PlaybackController* controller, int32_t id);
};

QV_TYPE_NAME(DialogInstance::InstanceID, "DialogInstance::InstanceID");
QV_DECLARE_TYPE_DESCRIPTION(DialogInstance::InstanceID);

// A handle on a new unnamed cache record of the chore (not in the cache's buckets); the chore stays
// the caller's.
Handle<Chore> MakeChoreHandle(Chore* chore);
