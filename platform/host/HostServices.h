#pragma once

// The install call of the game's executables (qvgame, the engine tests and benchmarks): fills the
// seam tables of the engine and the script manager from the folders built so far (playback
// controllers, the dialog-system switch, the null render device, the platform object, game window
// and sound system). Idempotent.
void InstallGameServices();
