#pragma once
#include <cstdio>

// Writes every engine console line to a stream: "ScriptOutput" lines as they are, others after a
// prefix of their level and category ("[0 FileSystem] ..."). The listener is hung on every console
// the engine start makes (a reset makes a new one).
void InstallHostConsoleListener(FILE* out);
