#pragma once
// The dialog-graph resource ("dlog") in memory: its name, project, own language database (or, with
// flag 0x4, one per language loaded by name) and the nodes it owns. Every graph sits in one
// process-wide list (construction appends, destruction unlinks). Graph files are not read yet: a
// load by name fails (the cache reports it); graphs are built in memory.
//
// The graph owns its nodes and deletes them with itself. Main thread only.
#include "core/Flags.h"
#include "core/LinkedList.h"
#include "core/ListNode.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "language/LanguageDB.h"
#include "meta/RegisteredTypes.h"
#include "resource/Handle.h"

#include <cstdint>
#include <vector>

class DlgNode;

class Dlg : public ListNode<Dlg, 0> {
public:
    static constexpr uint32_t kFlagPerLanguageDB = 0x4;
    static constexpr const char* kExtension = "dlog";
    using List = LinkedList<Dlg, 0>;

    // The engine's current project id, appended to the list.
    Dlg();
    Dlg(const Dlg&) = delete;
    Dlg& operator=(const Dlg&) = delete;
    // Deletes the nodes, leaves the list, releases the per-language database.
    ~Dlg();

    // The per-language database when flag 0x4 is set and it loads, else mLangDB.
    LanguageDB* GetLanguageDB();
    // With flag 0x4: points the per-language handle at BuildLanguageDBFileName(mName, language) and
    // loads it, unless it names that file already (case ignored).
    void UpdateLanguageDB(const String& language);

    // Takes ownership; the node is found by its id and name from now on.
    DlgNode* AddNode(DlgNode* node);
    // The last node added with that id, or null.
    DlgNode* FindNode(const Symbol& id) const;
    // The first node added with that name, or null.
    DlgNode* FindNodeByName(const Symbol& name) const;
    int32_t GetNodeCount() const { return int32_t(mNodes.size()); }
    // The text of the graph's text node of that name for the current language, or null.
    const String* FindTextNodeText(const Symbol& nodeName) const;

    // The first graph of the list whose GetLanguageDB is the database, or null.
    static Dlg* FindDlgByLanguageDB(LanguageDB* database);
    // UpdateLanguageDB on every graph.
    static void OnGameLanguageChanged(const String& language);
    static List& GetList();

    String mName;
    Flags mFlags;
    LanguageDB mLangDB;
    uint32_t mProjectID = 0;
    Handle<LanguageDB> mhLanguageDB;

private:
    std::vector<DlgNode*> mNodes; // owned, in the order added
};

// The description of Dlg (meta's external entry): extension "dlog", the set-name operation, and a
// load that fails until graph files are read.
TypeDescription* GetDlgDescription();
