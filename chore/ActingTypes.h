#pragma once
// Gives meta the descriptions of the acting types this folder owns (style guides and their parts,
// references, the override and actor maps). Idempotent; called by the folder's install.
void InstallActingTypes();
