#pragma once
// Dialog graphs run without an engine, for fuzzers, seeds and benchmarks: the dialog system 2.0
// switched on and its manager made once for the process, time from a tick counter the caller
// advances (nanosecond ticks), graphs and the state set in the current object cache. Script texts
// of a graph are code: callers that run untrusted graphs blank them first (BlankDlgScripts).
#include "core/ContainersFwd.h"
#include "dlg/DlgObjID.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class Dlg;
class DlgInstance;
class DlgManager;
class PropertySet;
template <class T>
class Handle;

// The manager (made when there is none) with the injected tick source in place; null when it
// cannot be made.
DlgManager* StartStandaloneDlgManager();
// Moves the injected clock on.
void AdvanceStandaloneTicks(uint64_t ticks);
constexpr uint64_t kStandaloneTicksPerFrame = 1000000000ULL / 60;

// The graph read from bytes and put in the current object cache under `name`; null when the reader
// refuses it (nothing is added then).
Dlg* AddDlgBytesToCache(const std::string& name, const uint8_t* data, size_t size);
// Empties every script node's text and every script visibility condition of nodes and children.
void BlankDlgScripts(Dlg& dlg);

std::vector<uint8_t> WritePropertySetBytes(PropertySet& set);
bool ReadPropertySetBytes(const uint8_t* data, size_t size, PropertySet& set);

// One run of the graph in execute mode from the node: the manager updated once per frame, the
// clock a frame on after each, `beforeFrame` (when given) called before each update with the frame
// (from 1) and the running instance. Answers the frames used when the run ended, -1 when nothing
// ran, `frames` + 1 when the frames ran out (the run then stopped).
int32_t RunStandaloneDlgPass(const Handle<Dlg>& dlg, const DlgObjID& start, int32_t frames,
                             const std::function<void(int32_t, DlgInstance*)>& beforeFrame = {});

// The first node of the first folder's first chain; null id when none.
DlgObjID FirstDlgChainNode(Dlg& dlg);

// Seeds for the sequence-state fuzzer: the state set "all_dlg_state.prop" after 0, 1, 3, 5 and 12
// passes of the branching "shuffle.dlog", with draws from a counting source.
std::vector<std::vector<uint8_t>> MakeDlgSequenceStateSeeds();
