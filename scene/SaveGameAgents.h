#pragma once

class SaveGame;

// The agent side of save games: the records of moved or turned agents, and their application as
// the agents of a loaded game appear.
void RecordSaveGameAgents(SaveGame& save);
void ApplySavedAgentTransforms();
