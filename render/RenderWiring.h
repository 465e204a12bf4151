#pragma once

// Installs what the renderer provides to the folders below it (RenderServices: so far the null
// render device and its frame capture) and the description of "K3Texture". Idempotent.
void InstallRenderFolder();
