// The platform input mapper's table, the input code names and the key conversions. No engine: the
// queue is enabled by hand and read back directly.
#include "engine/InputCodes.h"
#include "engine/InputMapper.h"
#include "engine/PlatformInputMapper.h"
#include "common/PtrCountChecks.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// Builds the mapper table and turns on the event queue for each test. Both are global state, so
// TearDown undoes them, or events and the mapper would leak into the next test.
class PlatformInputMapperTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatformInputMapper::Initialize();
        InputMapper::SetEventQueueEnabled(true);
    }
    void TearDown() override {
        InputMapper::ShutdownAll();
        InputMapper::SetEventQueueEnabled(false);
        PlatformInputMapper::Shutdown();
    }
};

TEST_F(PlatformInputMapperTest, XboxAQueuesButtonZeroThenLeftClickWithEqualFields) {
    InputMapper filter;
    // One platform code can have several table rows. Code 0x1100 queues 512 and then 768, and the
    // type, controller, position and filter passed here are repeated in both events.
    PlatformInputMapper::QueueMappedEvent(0x1100, 1, nullptr, 3, &filter, 0.25f, 0.5f);
    const DCArray<InputMapper::RawEvent>& queue = InputMapper::GetQueuedEvents();
    ASSERT_EQ(queue.GetSize(), 2);
    EXPECT_EQ(queue[0].mKey, 512);
    EXPECT_EQ(queue[1].mKey, 768);
    for (const InputMapper::RawEvent& event : queue) {
        EXPECT_EQ(event.mType, 1);
        EXPECT_EQ(event.mController, 3);
        EXPECT_EQ(event.mX, 0.25f);
        EXPECT_EQ(event.mY, 0.5f);
        ASSERT_EQ(event.mIMAPFilter.GetSize(), 1);
        EXPECT_EQ(event.mIMAPFilter[0], &filter);
    }
}

TEST_F(PlatformInputMapperTest, UnmappedCodesAndAMissingInstanceQueueNothing) {
    // Code 0x1110 comes right after the last named code of its group, 0x110F, and 0x1581 + 0x100
    // is 0x1681, beyond the range swept below. The others try zero, a negative code and the
    // largest integer.
    for (int32_t code : {0, 0x1110, 0x1581 + 0x100, -1, INT32_MAX})
        PlatformInputMapper::QueueMappedEvent(code, 0, nullptr, 0, nullptr, 0.0f, 0.0f);
    EXPECT_EQ(InputMapper::GetQueuedEventCount(), 0);
    // With no instance the call must return without touching a table. Display names still work,
    // but lose the bracketed platform names: 512 gives "Button 0" alone. TearDown then calls
    // Shutdown a second time, which must be harmless.
    PlatformInputMapper::Shutdown();
    PlatformInputMapper::QueueMappedEvent(0x1100, 0, nullptr, 0, nullptr, 0.0f, 0.0f);
    EXPECT_EQ(InputMapper::GetQueuedEventCount(), 0);
    EXPECT_EQ(InputCodeDisplayName(512), String("Button 0"));
}

TEST_F(PlatformInputMapperTest, TableHasItsRowsAndEveryPlatformCodeQueuesItsOwn) {
    PlatformInputMapper* mapper = PlatformInputMapper::Get();
    ASSERT_NE(mapper, nullptr);
    ASSERT_EQ(mapper->mMappedEvents.GetSize(), 73);
    int32_t total = 0;
    // The sweep covers 0x500 (1280) codes. The queue is not drained between calls, so its count is
    // already a running total and is assigned, not added. Reaching 73 ties the events queued to
    // the 73 rows.
    for (int32_t code = 0x1100; code <= 0x15FF; ++code) {
        PlatformInputMapper::QueueMappedEvent(code, 0, nullptr, 0, nullptr, 0.0f, 0.0f);
        total = InputMapper::GetQueuedEventCount();
    }
    EXPECT_EQ(total, 73);
}

TEST(InputCodeNamesTest, DisplayNamesCarryTheirPlatformNames) {
    PlatformInputMapper::Initialize();
    // Names are compared exactly, including spaces and spelling, so an edit to the name table
    // shows up here. The bracketed names need the mapper instance, hence Initialize before the
    // loop.
    const std::pair<int32_t, const char*> cases[] = {
        {512, "Button 0 (Xbox A, PS3 Cross, Apple Gamepad A,  - UNKNOWN - )"},
        {768, "Mouse Left Button (Xbox A, Wii A, PS3 Cross)"},
        {772, "Mouse Double Left Button (IPhone Double Tap)"},
        {519, "Button 7 (Xbox Start, PS3 Start,  - UNKNOWN - )"},
        {0, "None"},
        {1000, " - UNKNOWN - "},
        {47, "Delp"},
        {1305, " 3-Touches Down"},
        {107, "NumberPad +"},
        {90, "Z"},
        {57, "9"},
        {123, "F12"},
        {-1, " - UNKNOWN - "},
        {INT32_MIN, " - UNKNOWN - "},
    };
    for (const auto& [code, name] : cases)
        EXPECT_EQ(InputCodeDisplayName(code), String(name)) << code;
    PlatformInputMapper::Shutdown();
}

TEST(InputCodeNamesTest, PlatformCodeNames) {
    const std::pair<int32_t, const char*> cases[] = {
        {0x1100, "Xbox A"},
        {0x110F, "Xbox Down"},
        {0x1110, " - UNKNOWN - "},
        {0x120C, "Wii Z"},
        {0x1303, "PS3 Cross"},
        {0x1400, "IPhone Double Tap"},
        {0x1509, "Apple Gamepad Down"},
        {0x1580, " - UNKNOWN - "},
        {0x15FF, " - UNKNOWN - "},
    };
    for (const auto& [code, name] : cases)
        EXPECT_STREQ(PlatformInputCodeName(code), name) << code;
}

TEST(InputCodeNamesTest, VirtualKeys) {
    // Gaps inside the accepted ranges give 0, such as 3 between 2 and 4, or 111 just before 112.
    // Most accepted keys keep their value, but the mouse keys 1, 2 and 4 become 768 to 770, and
    // 223 becomes 192.
    const std::pair<int32_t, int32_t> cases[] = {
        {1, 768}, {2, 769}, {3, 0},   {4, 770},       {8, 8},         {10, 0},    {65, 65},
        {106, 0}, {107, 0}, {111, 0}, {112, 112},     {184, 0},       {186, 186}, {223, 192},
        {224, 0}, {0, 0},   {-5, 0},  {INT32_MAX, 0}, {INT32_MIN, 0},
    };
    for (const auto& [key, code] : cases)
        EXPECT_EQ(VirtualKeyToInputCode(key), code) << key;
}

TEST(InputCodeNamesTest, KeyboardCharacters) {
    // Codes 0xF704 to 0xF70F span twelve values and end at 112 and 123, so 0xF710 is the first one
    // past that run. Letters of either case give the upper-case code, and 255 is accepted while
    // 256 gives 0.
    const std::pair<int32_t, int32_t> cases[] = {
        {0xF700, 38}, {0xF703, 39}, {0xF704, 112}, {0xF70F, 123},  {0xF710, 0},    {0xF72A, 0},
        {0xF729, 36}, {0xF72B, 35}, {0xF730, 19},  {'q', 81},      {'Q', 81},      {'1', 49},
        {255, 255},   {256, 0},     {-1, 0},       {INT32_MAX, 0}, {INT32_MIN, 0},
    };
    for (const auto& [character, code] : cases)
        EXPECT_EQ(PlatformKeyToInputCode(character), code) << character;
}

// The global instance is held by a Ptr: the mapper is counted by its Ptrs and deleted with the last.
TEST_F(PlatformInputMapperTest, PtrCountsAndDeletesWithTheLastHolder) {
    // The flag is declared before the mapper and outlives it, so it can still be read after the
    // deletion.
    bool deleted = false;
    auto* mapper = new DeletionWatched<PlatformInputMapper>(&deleted);
    ExpectPtrCountsAndDeletesWithTheLastHolder<PlatformInputMapper>(mapper, deleted);
}

} // namespace
