#pragma once
// The demo's spoken line in two languages, made with the language writers:
// - "english.langdb" and "german.langdb" from the sources "demo/english.langdb.txt" and
//   "demo/german.langdb.txt" (record 1001: Hero's greeting, its lip-sync animation and voice);
// - "demo_line.chore": agent "Hero" plays "1001.langres" from 0 to 1.5 s, flagged as the first and
//   last line of its subtitle sequence.
#include "meta/resource/QVArchive.h"

#include <string>

inline constexpr const char* kDemoLineChoreName = "demo_line.chore";
inline constexpr const char* kDemoLineResourceName = "1001.langres";
inline constexpr float kDemoLineChoreLength = 1.5f;
inline constexpr unsigned kDemoLineResourceFlags = 0x300;

// Every "<name>.langdb.txt" of the source folder and the line chore into the staging folder and the
// archive. False with the reason.
bool AddDemoLanguage(const std::string& sourceDir, const std::string& stagingDir, QVArchive::SourceMap& sources,
                     std::string& error);
