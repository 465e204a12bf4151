#pragma once
// The demo's dialog graphs, written by the dialog tools: each "<name>.dlog.txt" source of the demo
// folder becomes "<name>.dlog", and the chores its exchanges play go beside it. A graph whose
// source names a node kind of the dialog system that the engine does not build yet is left out
// with a line on stderr (nothing runs graphs until the dialog system is switched on); any other
// fault in a source fails the build.
#include "meta/resource/QVArchive.h"

#include <string>

// False with the reason.
bool AddDemoDialogs(const std::string& sourceDir, const std::string& stagingDir, QVArchive::SourceMap& sources,
                    std::string& error);

// The demo's older dialog files: each "<name>.dlg.txt" source (DialogSourceText.h) becomes "<name>.dlg".
// False with the reason.
bool AddDemoOldDialogs(const std::string& sourceDir, const std::string& stagingDir, QVArchive::SourceMap& sources,
                       std::string& error);
