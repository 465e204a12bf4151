#pragma once
// Dialog graphs written with the engine's own serialiser, for the demo, fixtures, fuzz seeds and
// benchmarks. Ids are the Symbol of "<file>:" and the object's name.
#include "dlg/Dlg.h"
#include "dlg/DlgChild.h"
#include "dlg/DlgNode.h"

#include <cstdint>
#include <string>
#include <vector>

// The id of an object named `name` in the graph file `file`.
DlgObjID MakeDlgObjID(const std::string& file, const std::string& name);

// Appends a folder of that name (its id from the graph's name and the folder's).
DlgFolder* AddDlgFolder(Dlg& dlg, const std::string& name);

// Appends a chain of new nodes under a new folder child of the folder: each node is made by the
// kind's description, named, given its id, linked to its neighbours, the first flagged as the
// chain's first. Answers the nodes in chain order; an unknown kind name makes an empty answer.
std::vector<DlgNode*> AddDlgChain(Dlg& dlg, DlgFolder& folder, const std::vector<std::string>& kinds,
                                  const std::vector<std::string>& names);

// The graph's stored bytes (empty when the writer fails).
std::vector<uint8_t> WriteDlgBytes(Dlg& dlg);

// Graphs for the dlog_file fuzzer: an empty graph, a two-folder graph whose nodes carry object
// properties and visibility conditions, a graph with broken and repeated links, and the flow graph.
std::vector<std::vector<uint8_t>> MakeDlogSeeds();
// A flow over the steering kinds: Start > Notes > Secret (script condition) > CallAside (call of
// "Aside") > Together (parallel of two elements) > Once (dies off) > End; "Asides": Aside > Back
// (return).
std::vector<uint8_t> MakeFlowDlogBytes();
