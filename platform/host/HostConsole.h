#pragma once
#include <cstdint>
#include <cstdio>

// Writes engine console lines to a stream: "ScriptOutput" lines always, as they are; others only when
// their level is at most `maxLevel` (0: errors only), after a prefix of their level and category
// ("[0 FileSystem] ..."). The listener is hung on every console the engine start makes (a reset
// makes a new one); a second call changes the stream and the level of the one listener.
void InstallHostConsoleListener(FILE* out, int32_t maxLevel);

class ConsoleBase;
// Hangs the listener on a console the engine start made (the platform services call it); nothing
// before InstallHostConsoleListener.
void AttachHostConsoleListener(ConsoleBase& console);
