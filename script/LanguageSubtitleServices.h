#pragma once
#include "core/ServiceGroup.h"

// What the script manager and the scenes ask of the subtitles (language folder). Least behaviour:
// there are no subtitles, so nothing happens. Main thread only.
class LanguageSubtitleServices : public ServiceGroup<LanguageSubtitleServices> {
public:
    static constexpr const char* kGroupName = "LanguageSubtitleServices";
    static constexpr const char* kProvider = "language";

    // Script shutdown: every live subtitle ends its display (letting go of its controller, firing
    // the destroy of a heard line and ending its sequence).
    virtual void ReleaseSubtitles() {}
    // Script shutdown: the create, destroy, begin-sequence and end-sequence lists are emptied.
    virtual void ClearSubtitleCallbackLists() {}
    // A scene finished opening: the active subtitle sequences are forgotten.
    virtual void ClearSubtitleSequences() {}
};
