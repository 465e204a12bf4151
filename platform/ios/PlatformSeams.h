#pragma once

// Fills the engine's platform seams: the platform object, its preferences, the game window and the
// sound system.
void InstallPlatformSeams();
