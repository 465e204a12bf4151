#pragma once
// What playing chores asks of the agent's movie player (platform folder). Least behaviour: no
// movie player, nothing is driven. Main thread only.
#include "core/ServiceGroup.h"

class Agent;
class PlaybackController;

class PlatformMovieServices : public ServiceGroup<PlatformMovieServices> {
public:
    static constexpr const char* kGroupName = "PlatformMovieServices";
    static constexpr const char* kProvider = "platform";

    // The agent's movie player, when it has one, is driven by the controller from now on (counted
    // there). False when the agent has none.
    virtual bool SetMovieController(Agent* agent, PlaybackController* controller) { return false; }
};
