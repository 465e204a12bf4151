#pragma once

// Installs what animation playback provides to the folders below it (AnimationServices: the
// playback controllers that scripts hold and the frame updates them). Idempotent.
void InstallAnimationFolder();
