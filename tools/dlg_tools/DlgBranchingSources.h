#pragma once
// Dialog graphs over the branching kinds, as ".dlog" sources (DlgSource.h) written with the engine's
// serialisers: fixtures for dlg-run and the tests, fuzz seeds and benchmarks. Node names are those
// of the sources below; ids follow MakeDlgObjID.
//
//   hub.dlog          Intro > Offer (choices) > Forever (wait, indefinitely). Pre-choice Pre; choices
//                     A and B (input, "Choice Display Text" "Take A"/"Take B"), D (2 s timed);
//                     post-choice Post > End (exit). Each choice chain is one logic node.
//   seq.dlog          Intro > Seq (sequential, looping: A; B three times; C) > End.
//   shuffle.dlog      Intro > Shuffle (shuffled, looping: First pinned first; M1, M2, M3; Last pinned
//                     last) > End.
//   conditional.dlog  Intro > Door (cases: Case1 when "Door Open" is false, Case2 when true, Case3
//                     always) > End.
//   steering.dlog     Intro > Decide (logic: "Ready" true sets "Talked" 1, else 2) > Ruled (wait for
//                     "Talked" 1) > Say (script) > Short (wait 0.5 s) > End.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The source text of one of the graphs above by file name; empty for another name.
std::string GetDlgBranchingSource(const std::string& file);
// The file names above, in the order listed.
std::vector<std::string> GetDlgBranchingFiles();
// The graph's bytes into files[file]; false with the reason in error.
bool WriteDlgBranchingFixture(const std::string& file, std::map<std::string, std::vector<uint8_t>>& files,
                              std::string& error);
// Seeds for the branching fuzzers: every graph above.
std::vector<std::vector<uint8_t>> MakeDlgBranchingSeeds();
