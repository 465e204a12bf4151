#pragma once
// Dialog-system settings written with the engine's own serialiser, for fixtures, fuzz seeds and the
// dump's tests.
#include "dlg/DlgSystemSettings.h"

#include <cstdint>
#include <string>
#include <vector>

// Appends a group of that category naming the property set file (none for an empty name).
DlgObjectPropsMap::GroupDefinition* AddDlgGroup(DlgObjectPropsMap& map, int32_t category, const std::string& props);

// The settings' stored bytes (empty when the writer fails). Group sets are written by name; an
// object cache is made for the write when none exists.
std::vector<uint8_t> WriteDlgSettingsBytes(DlgSystemSettings& settings);

// Settings for the dss_file fuzzer: empty maps; every category in both maps; version-1 groups and
// groups stored without an id.
std::vector<std::vector<uint8_t>> MakeDssSeeds();
