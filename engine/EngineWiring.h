#pragma once

// Installs what the engine folder provides to the folders listed before it (EngineServices: the
// preferences, saving them, the frame stamp, the command line; EngineInputMapperServices: the
// input mappers' handler references, which the script manager releases).
// Idempotent; the wiring list calls it, and the engine start calls it again so that an engine
// always answers for itself.
void InstallEngineFolder();

// At engine start, an info-level console line (level 3) for each service group still on its least behaviour.
void ReportUninstalledServiceGroups();
