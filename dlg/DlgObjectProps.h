#pragma once
// The property sets a node or child carries of its own: user (kind 1), production (kind 2) and a
// third (kind 4), made on demand and owned. The flag word has the kind's bit while its set exists.
//
// Stored form: the flag word, then each set of kinds 1, 2, 4 whose bit is set. A set without keys
// of its own is left out of a write (it stays in memory). Reading drops the sets the stored flags
// do not name. Copies are deep. Main thread only.
#include "core/ContainersFwd.h"
#include "core/Flags.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/TypeName.h"

#include <cstdint>

template <class T>
class Handle;
class MemberDescription;
class PropertySet;
class TypeDescription;

class DlgObjectProps {
public:
    enum Kind : int32_t { eUserProps = 1, eProductionProps = 2, eThirdProps = 4 };

    DlgObjectProps() = default;
    DlgObjectProps(const DlgObjectProps& other);
    DlgObjectProps& operator=(const DlgObjectProps& other);
    ~DlgObjectProps() { RemoveAll(); }

    bool HasProps(int32_t kind) const;
    // Null for a kind other than 1, 2 and 4 (or when the pool is exhausted).
    PropertySet* GetOrCreateProps(int32_t kind);
    PropertySet* GetProps(int32_t kind) const;
    void RemoveProps(int32_t kind);
    void RemoveAll();

    static int32_t MetaSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);

    Flags mFlags;

private:
    PropertySet** Slot(int32_t kind);

    PropertySet* mpUserProps = nullptr;
    PropertySet* mpProductionProps = nullptr;
    PropertySet* mpThirdProps = nullptr;
};

// The part of nodes and children that carries their property sets. The sets of the dialog-system
// settings' matching groups become the parents of the user and production sets when the object is
// set up or read (dlg/DlgSystemSettings.h); later changes to the settings do not reach it.
class DlgObjectPropsOwner {
public:
    DlgObjectPropsOwner() = default;
    DlgObjectPropsOwner(const DlgObjectPropsOwner&) = default;
    DlgObjectPropsOwner& operator=(const DlgObjectPropsOwner&) = default;
    virtual ~DlgObjectPropsOwner() = default;

    // Adds the group sets that apply to this object for the kind; nothing here.
    virtual void CollectGroupParents(int32_t kind, Set<Handle<PropertySet>>& parents) {}
    // The kind's set gets exactly the collected group sets as parents (made when there are any).
    void ApplyGroupParents(int32_t kind);
    // Kinds 1 and 2, in that order.
    void ApplyAllGroupParents();

    // The members, then (when reading) the group parents.
    static int32_t MetaSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);

    DlgObjectProps mDlgObjectProps;
};

QV_TYPE_NAME(DlgObjectProps, "DlgObjectProps");
QV_TYPE_NAME(DlgObjectPropsOwner, "DlgObjectPropsOwner");
QV_DECLARE_TYPE_DESCRIPTION(DlgObjectProps);
QV_DECLARE_TYPE_DESCRIPTION(DlgObjectPropsOwner);
