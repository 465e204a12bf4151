#pragma once
// What ties a playing line to the dialog that plays it: the dialog-instance id that a line's
// controller carries as object data "dialog_instance" (the older dialogs' instance id, or the dialog
// graphs' one). Subtitles read it for their owner. Main thread only.
#include "meta/RegisteredTypes.h"
#include "meta/TypeName.h"

#include <cstdint>

class PlaybackController;

struct DialogInstanceID {
    static constexpr const char* kObjDataName = "dialog_instance";

    // The id hung on the controller, or -1 when it carries none (or there is no controller).
    static int32_t Get(PlaybackController* controller);
    // Hangs a new record holding the id on the controller; nothing without a controller.
    static void Set(PlaybackController* controller, int32_t id);

    int32_t mID = -1;
};

QV_TYPE_NAME(DialogInstanceID, "DialogInstance::InstanceID");
QV_DECLARE_TYPE_DESCRIPTION(DialogInstanceID);
