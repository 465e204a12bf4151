#pragma once
#include <cstdint>

// Message levels that reporting sites set before they write (0 to 5).
constexpr int32_t kConsoleLevelError = 0;
constexpr int32_t kConsoleLevelWarning = 1;
constexpr int32_t kConsoleLevelNotice = 2;
constexpr int32_t kConsoleLevelInfo = 3;
constexpr int32_t kConsoleLevelDetail = 4;
constexpr int32_t kConsoleLevelOutput = 5;

// The console categories; a site sets one of these or none (null). Lines carry the pointer, so
// compare categories with strcmp or with these very constants.
inline constexpr const char* kConsoleCategoryScriptError = "ScriptError";
inline constexpr const char* kConsoleCategoryDialogSystem = "Dialog System";
inline constexpr const char* kConsoleCategoryFileSystem = "FileSystem";
inline constexpr const char* kConsoleCategoryScriptOutput = "ScriptOutput";
inline constexpr const char* kConsoleCategoryRender = "Render";
inline constexpr const char* kConsoleCategoryDlgSystem = "Dlg System";
inline constexpr const char* kConsoleCategoryCache = "Cache";
