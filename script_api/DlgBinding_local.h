#pragma once
// What the dialog-graph binding files share: the graph and object arguments, node-type names as
// class ids, the criteria of the evaluations and the node result table. Main thread only.
#include "dlg/Dlg.h"
#include "dlg/DlgNodeCriteria.h"
#include "meta/resource/Handle.h"

#include <cstdint>
#include <vector>

class DlgChild;
class DlgNode;
struct DlgObjID;
struct lua_State;

// The graph argument (the extension becomes "dlog"); nothing is loaded.
Handle<Dlg> LuaGetDlgArg(lua_State* L, int32_t index);
// The node or the child an argument names in the graph (at most one set; both null for nothing).
// The graph loads on demand.
void LuaGetDlgObjectArg(lua_State* L, int32_t index, const Handle<Dlg>& dlg, DlgNode*& node, DlgChild*& child);
// {"Node ID" = the id text, "Dlog" = the graph's script object}.
void LuaPushDlgNodeTable(lua_State* L, const DlgObjID& id, const Handle<Dlg>& dlg);
// The class id of a node-type name (a non-string reads as ""); "all" only where allowed. A name
// outside the table gives DlgClassRegistry::kNotATypeName.
int32_t LuaGetDlgClassIDArg(lua_State* L, int32_t index, bool allowAll);
// The evaluation criteria: a node passes when its class id is one of these.
DlgNodeCriteria MakeDlgClassCriteria(const std::vector<int32_t>& classIDs);
