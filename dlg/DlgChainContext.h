#pragma once
// Chain contexts: what a chain's nodes are about (1 unspecified, 2 action, 3 data). One static
// object per kind, entered in a registry at the manager's start; they classify a chain by the kinds
// downstream of its first node, test whether a chain or a node fits, and fill node criteria. The
// registry never owns them. Main thread only.
#include "dlg/DlgObjID.h"
#include "meta/RegisteredTypes.h"
#include "meta/resource/Handle.h"

#include <cstdint>

class DlgNode;
class DlgNodeCriteria;

class DlgNodeChainContext {
public:
    virtual ~DlgNodeChainContext() = default;

    virtual int32_t GetTypeID() const = 0;
    virtual bool IsChainValid(const Handle<Dlg>& dlg, const DlgObjID& id) = 0;
    virtual void FillNodeCriteria(DlgNodeCriteria& criteria, const Handle<Dlg>& dlg, const DlgObjID& id) = 0;
    virtual void FillChainCriteria1(const Handle<Dlg>& dlg, const DlgObjID& id, DlgNodeCriteria& criteria) = 0;
    virtual void FillChainCriteria2(const Handle<Dlg>& dlg, const DlgObjID& id, DlgNodeCriteria& criteria) = 0;
    virtual bool IsNodeAllowed(const Handle<Dlg>& dlg, const DlgObjID& id) = 0;
    virtual bool CanJoinChain1(const Handle<Dlg>& dlg, const DlgObjID& chainNode, const DlgObjID& candidate) = 0;
    virtual bool CanJoinChain2(const Handle<Dlg>& dlg, const DlgObjID& chainNode, const DlgObjID& candidate) = 0;

    // The registry anew: 1, 2, 3 to the static contexts.
    static void RegisterAll();
    // The registered context of a type id, or null.
    static DlgNodeChainContext* Find(int32_t typeID);
    // The first node of the node's own chain; false (a level-0 line for a broken or ringed chain)
    // when the graph or a node on the way is missing.
    static bool FindChainStartNode(const Handle<Dlg>& dlg, const DlgObjID& id, DlgNode*& node);
    // The downstream type of the top-level chain leading to the object; 1 when none.
    static int32_t GetChainContextTypeID(const Handle<Dlg>& dlg, const DlgObjID& id);
};

class DlgNodeChainContextUnspecified : public DlgNodeChainContext {
public:
    int32_t GetTypeID() const override { return 1; }
    bool IsChainValid(const Handle<Dlg>& dlg, const DlgObjID& id) override;
    void FillNodeCriteria(DlgNodeCriteria& criteria, const Handle<Dlg>& dlg, const DlgObjID& id) override;
    void FillChainCriteria1(const Handle<Dlg>& dlg, const DlgObjID& id, DlgNodeCriteria& criteria) override;
    void FillChainCriteria2(const Handle<Dlg>& dlg, const DlgObjID& id, DlgNodeCriteria& criteria) override;
    bool IsNodeAllowed(const Handle<Dlg>& dlg, const DlgObjID& id) override;
    bool CanJoinChain1(const Handle<Dlg>& dlg, const DlgObjID& chainNode, const DlgObjID& candidate) override;
    bool CanJoinChain2(const Handle<Dlg>& dlg, const DlgObjID& chainNode, const DlgObjID& candidate) override;

private:
    // The context the chain's downstream type names, when it is another registered one.
    DlgNodeChainContext* Delegate(const Handle<Dlg>& dlg, const DlgObjID& id);
};

// Contexts whose own nodes carry the category bit in their class flags.
template <int32_t N>
class DlgNodeChainContextCatTyped : public DlgNodeChainContext {
public:
    bool IsChainValid(const Handle<Dlg>& dlg, const DlgObjID& id) override;
    void FillNodeCriteria(DlgNodeCriteria& criteria, const Handle<Dlg>& dlg, const DlgObjID& id) override;
    void FillChainCriteria1(const Handle<Dlg>& dlg, const DlgObjID& id, DlgNodeCriteria& criteria) override {
        FillNodeCriteria(criteria, Handle<Dlg>(), DlgObjID::kNull);
    }
    void FillChainCriteria2(const Handle<Dlg>& dlg, const DlgObjID& id, DlgNodeCriteria& criteria) override {
        FillNodeCriteria(criteria, Handle<Dlg>(), DlgObjID::kNull);
    }
    bool IsNodeAllowed(const Handle<Dlg>& dlg, const DlgObjID& id) override;
    bool CanJoinChain1(const Handle<Dlg>& dlg, const DlgObjID& chainNode, const DlgObjID& candidate) override {
        return IsNodeAllowed(dlg, candidate);
    }
    bool CanJoinChain2(const Handle<Dlg>& dlg, const DlgObjID& chainNode, const DlgObjID& candidate) override {
        return IsNodeAllowed(dlg, candidate);
    }
};

class DlgNodeChainContextAction : public DlgNodeChainContextCatTyped<1> {
public:
    int32_t GetTypeID() const override { return 2; }
};

class DlgNodeChainContextData : public DlgNodeChainContextCatTyped<4> {
public:
    int32_t GetTypeID() const override { return 3; }
};
