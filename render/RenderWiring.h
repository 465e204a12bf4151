#pragma once

// Installs what the renderer provides to the folders below it (RenderServices: so far the null
// render device). Idempotent.
void InstallRenderFolder();
