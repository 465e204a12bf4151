#include "core/ObjOwner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> gDeleted;

struct Attachment {
    std::string mName;
    Attachment() = default;
    explicit Attachment(std::string name) : mName(std::move(name)) {}
    ~Attachment() { gDeleted.push_back(mName); }
};

struct OtherAttachment {
    int mValue = 0;
};

struct NotDefaultConstructible {
    explicit NotDefaultConstructible(int) {}
};

// Stand-in descriptions (meta is not linked here): only their identity matters.
TypeDescription* const kAttachmentType = reinterpret_cast<TypeDescription*>(uintptr_t(0x1000));
TypeDescription* const kOtherType = reinterpret_cast<TypeDescription*>(uintptr_t(0x2000));
TypeDescription* const kFixedType = reinterpret_cast<TypeDescription*>(uintptr_t(0x3000));

} // namespace

template <>
struct TypeDescriptionGetter<Attachment> {
    static TypeDescription* Get() { return kAttachmentType; }
};
template <>
struct TypeDescriptionGetter<OtherAttachment> {
    static TypeDescription* Get() { return kOtherType; }
};
template <>
struct TypeDescriptionGetter<NotDefaultConstructible> {
    static TypeDescription* Get() { return kFixedType; }
};

namespace {

class ObjOwnerTest : public testing::Test {
protected:
    void SetUp() override { gDeleted.clear(); }
};

TEST_F(ObjOwnerTest, CreatingLookupTwiceGivesOneRecord) {
    ObjOwner owner;
    Symbol name("mover");
    Attachment* first = owner.GetObjData<Attachment>(name, true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(owner.GetObjData<Attachment>(name, true), first);
    EXPECT_EQ(owner.GetObjData<Attachment>(name, false), first);
    EXPECT_EQ(owner.GetObjDataCount(), 1);
    // The same name with another type is another record.
    EXPECT_EQ(owner.GetObjData<OtherAttachment>(name, false), nullptr);
    EXPECT_NE(owner.GetObjData<OtherAttachment>(name, true), nullptr);
    EXPECT_EQ(owner.GetObjDataCount(), 2);
    EXPECT_EQ(owner.GetObjData<NotDefaultConstructible>(name, true), nullptr);
    EXPECT_EQ(owner.GetObjDataCount(), 2);
}

TEST_F(ObjOwnerTest, OwnerDeletesAttachmentsNewestFirst) {
    {
        ObjOwner owner;
        owner.AddObjData(new Attachment("A"), Symbol("a"));
        owner.AddObjData(new Attachment("B"), Symbol("b"));
        owner.AddObjData(new Attachment("C"), Symbol("c"));
        EXPECT_EQ(owner.GetObjDataCount(), 3);
    }
    EXPECT_EQ(gDeleted, (std::vector<std::string>{"C", "B", "A"}));
}

TEST_F(ObjOwnerTest, AnonymousNamesFollowTheObjectAddress) {
    ObjOwner owner;
    auto* a = new Attachment("A");
    auto* b = new Attachment("B");
    owner.AddAnonymousObjData(a);
    owner.AddAnonymousObjData(b);
    ObjData* first = owner.GetFirstObjData();
    ObjData* second = first->mpNext;
    EXPECT_NE(first->mName, second->mName);
    EXPECT_EQ(first->mName, ObjOwner::AnonymousName(a));

    // The same object twice: two records with one name (the second record's object is detached
    // here so the owner does not delete it twice).
    owner.AddAnonymousObjData(a);
    EXPECT_EQ(owner.GetObjDataCount(), 3);
    EXPECT_EQ(owner.GetLastObjData()->mName, first->mName);
    owner.GetLastObjData()->mpObject = nullptr;
}

// An emptied record (its object taken away by its module) is the kind's one record: creation fills
// it, and every later lookup finds what it holds.
TEST_F(ObjOwnerTest, NullObjectCountsAsAbsentAndCreationFillsTheEmptiedRecord) {
    ObjOwner owner;
    Symbol name("skeleton");
    owner.AddObjData(new OtherAttachment(), name);
    owner.LinkObjData(nullptr, kAttachmentType, name, nullptr);
    EXPECT_EQ(owner.GetObjData<Attachment>(name, false), nullptr);
    Attachment* made = owner.GetObjData<Attachment>(name, true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(owner.GetObjDataCount(), 2);
    EXPECT_EQ(owner.GetLastObjData()->mpObject, made);
    EXPECT_EQ(owner.FindObjData(kAttachmentType, name)->mpObject, made);
    EXPECT_EQ(owner.GetObjData<Attachment>(name, false), made);
    EXPECT_EQ(owner.GetObjData<Attachment>(name, true), made);
    EXPECT_EQ(owner.GetObjDataCount(), 2);

    // Emptied again and filled again: still one record of the kind.
    owner.GetLastObjData()->mpObject = nullptr;
    delete made;
    Attachment* again = owner.GetObjData<Attachment>(name, true);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(owner.GetObjDataCount(), 2);
    EXPECT_EQ(owner.GetObjData<Attachment>(name, false), again);

    // A record added after an emptied one is found past it.
    owner.GetLastObjData()->mpObject = nullptr;
    delete again;
    Attachment* added = owner.AddObjData(new Attachment("added"), name);
    EXPECT_EQ(owner.GetObjData<Attachment>(name, false), added);
    gDeleted.clear();
    owner.DeleteAllObjData();
    EXPECT_EQ(owner.GetObjDataCount(), 0);
    EXPECT_EQ(owner.GetFirstObjData(), nullptr);
    EXPECT_EQ(gDeleted, (std::vector<std::string>{"added"}));
}

TEST_F(ObjOwnerTest, CopyStartsWithoutAttachments) {
    ObjOwner owner;
    owner.AddObjData(new Attachment("A"), Symbol("a"));
    ObjOwner copy(owner);
    EXPECT_EQ(copy.GetObjDataCount(), 0);
    EXPECT_EQ(owner.GetObjDataCount(), 1);
}

} // namespace
