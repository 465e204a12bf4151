#pragma once
#include "engine/ChoreServices.h"

// What the chore folder provides to the folders below it: the frame's chore-instance step.
class ChoreFolderServices : public ChoreServices {
public:
    void UpdateChoreInstances() override;
};

// Operation 3 (add to chore instance) of Animation and Chore, unless one is there already.
// Idempotent; repeated where instances are made, since a registry shutdown rebuilds descriptions.
void InstallChoreInstOperations();

// Installs the folder's services and types. Idempotent.
void InstallChoreFolder();
