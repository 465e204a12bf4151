// A property file held only by a zip in the home folder loads through its handle, as one in the
// folder itself would.
#include "PropertySetTestUtil.h"
#include "meta/IntrinsicTypes.h"
#include "meta/resource/DirectoryZip.h"
#include "resource/ZipTestUtil.h"

#include <cstdio>

namespace {

class ZipPropertySetTest : public prop_test::PropertySetFileTest {};

TEST_F(ZipPropertySetTest, SetInAZipInHomeLoadsThroughItsHandle) {
    const Symbol kSpeed("Speed");
    {
        PropertySet set;
        set.SetKeyValue(kSpeed, 7);
        ASSERT_TRUE(Write("zipped.prop", set));
    }
    const std::string bytes = Bytes("zipped.prop");
    ASSERT_EQ(std::remove(HomePath("zipped.prop").c_str()), 0);
    ASSERT_TRUE(WriteZip(HomePath("props.zip"), {{"props/zipped.prop", bytes}}));
    ResetCache();

    DirectoryZip::RegisterMountableKind();
    ASSERT_TRUE(mHome.Open(String(mTree.Path("home/").c_str()), false, FileSys_Directory::kFlagLocationUser));
    mHome.MountArchives();
    FileSys_Directory::ClearMountableKinds();
    ASSERT_EQ(mHome.GetChildCount(), 1);

    Handle<PropertySet> zipped("ZIPPED.PROP");
    ASSERT_NE(zipped.Get(), nullptr);
    int speed = 0;
    EXPECT_TRUE(zipped->GetKeyValue<int>(kSpeed, speed));
    EXPECT_EQ(speed, 7);
}

} // namespace
