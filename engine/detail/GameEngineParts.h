#pragma once
// The parts of the engine object that GameEngine.h keeps out of its users' units.
#include "core/ConsoleBase.h"
#include "engine/GameEngine.h"

#include <vector>

struct GameEngine::Parts {
    ConsoleBase mConsole;
    // The directories made for the engine, which it deletes.
    std::vector<FileSys_Directory*> mDirectoryList;
};
