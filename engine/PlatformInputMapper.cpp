/*
 * Translates platform input codes into engine input codes through a fixed table and queues one
 * input event for each matching row. Initialize copies the table into a single shared instance,
 * which the event path and the reverse lookup both read. Before Initialize and after Shutdown
 * there is no instance, so events are dropped and lookups come back empty. The type description at
 * the end serves reflection of a table row and does not depend on the instance.
 */
#include "engine/PlatformInputMapper.h"

#include "engine/InputCodes.h"
#include "engine/InputMapper.h"
#include "meta/ContainerReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"

#include <iterator>

namespace {

Ptr<PlatformInputMapper>& Instance() {
    static Ptr<PlatformInputMapper> sInstance;
    return sInstance;
}

// The table, in order; a platform code with two rows gives two events, in this order.
constexpr PlatformInputMapper::EventMapping kTable[] = {
    // Xbox
    {0x1100, 512},
    {0x1100, 768},
    {0x1101, 513},
    {0x1101, 769},
    {0x1102, 514},
    {0x1103, 515},
    {0x1104, 516},
    {0x1105, 517},
    {0x1109, 518},
    {0x1108, 519},
    {0x1106, 520},
    {0x1107, 521},
    {0x110A, 522},
    {0x110B, 523},
    {0x110C, 527},
    {0x110D, 526},
    {0x110E, 524},
    {0x110F, 525},
    // Wii
    {0x1200, 768},
    {0x1201, 769},
    {0x1202, 514},
    {0x1203, 515},
    {0x1204, 516},
    {0x1205, 517},
    {0x1206, 518},
    {0x1207, 527},
    {0x1208, 526},
    {0x1209, 524},
    {0x120A, 525},
    {0x120B, 520},
    {0x120C, 521},
    // PS3
    {0x1303, 512},
    {0x1303, 768},
    {0x1302, 513},
    {0x1302, 769},
    {0x1300, 514},
    {0x1301, 515},
    {0x1304, 516},
    {0x1307, 517},
    {0x130B, 518},
    {0x130A, 519},
    {0x1305, 520},
    {0x1308, 521},
    {0x1306, 522},
    {0x1309, 523},
    {0x130C, 527},
    {0x130D, 526},
    {0x130E, 524},
    {0x130F, 525},
    // Touch
    {0x1400, 772},
    // Standard gamepad
    {0x1500, 512},
    {0x1501, 513},
    {0x1502, 514},
    {0x1503, 515},
    {0x1504, 516},
    {0x1505, 517},
    {0x1506, 527},
    {0x1507, 526},
    {0x1508, 524},
    {0x1509, 525},
    // Extended gamepad
    {0x1580, 512},
    {0x1581, 513},
    {0x1582, 514},
    {0x1583, 515},
    {0x1584, 516},
    {0x1586, 517},
    {0x1585, 520},
    {0x1587, 521},
    {0x1588, 527},
    {0x1589, 526},
    {0x158A, 524},
    {0x158B, 525},
    {0x15FF, 519},
};
// Adding or removing a row breaks the build until this count is changed with it.
static_assert(std::size(kTable) == 73, "the platform table has 73 rows");

} // namespace

void PlatformInputMapper::Initialize() {
    Ptr<PlatformInputMapper> mapper(new PlatformInputMapper());
    mapper->mMappedEvents.Grow(int32_t(std::size(kTable)));
    for (const EventMapping& row : kTable)
        mapper->mMappedEvents.Add(row);
    // Installed only once filled, so no caller sees a partial table. A repeated call replaces the
    // earlier instance.
    Instance() = mapper;
}

void PlatformInputMapper::Shutdown() { Instance() = nullptr; }

// The pointer carries no reference of its own: don't keep it across Shutdown or another
// Initialize.
PlatformInputMapper* PlatformInputMapper::Get() { return Instance().Get(); }

void PlatformInputMapper::QueueMappedEvent(int32_t platformCode, int32_t kind, Agent* agent, int32_t controller,
                                           InputMapper* filter, float x, float y) {
    // Held for the loop: a reset from inside a producer must not free the table under it.
    Ptr<PlatformInputMapper> mapper = Instance();
    if (!mapper)
        return;
    // The loop does not stop at the first match: 0x1100 queues 512 and then 768, while 0x1400
    // queues just 772. A code without a row queues nothing.
    for (const EventMapping& row : mapper->mMappedEvents) {
        if (row.mPlatformInputCode == platformCode)
            InputMapper::QueueEvent(row.mInputCode, kind, agent, controller, filter, x, y);
    }
}

// The reverse lookup, across all device families in table order: 512 gives 0x1100, 0x1303, 0x1500
// and 0x1580. An unmapped input code gives an empty vector.
std::vector<int32_t> PlatformInputMapper::GetPlatformCodes(int32_t inputCode) {
    std::vector<int32_t> codes;
    if (PlatformInputMapper* mapper = Get()) {
        for (const EventMapping& row : mapper->mMappedEvents) {
            if (row.mInputCode == inputCode)
                codes.push_back(row.mPlatformInputCode);
        }
    }
    return codes;
}

TypeDescription* TypeDescriptionGetter<PlatformInputMapper::EventMapping>::Get() {
    static TypeDescription sDescription;
    // The first call fills the description; later calls return the same object.
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<PlatformInputMapper::EventMapping> builder(sDescription);
    // Static, so the member records last as long as the description built from them.
    static MemberDescription sPlatformCode, sInputCode;
    QV_META_MEMBER(builder, sPlatformCode, PlatformInputMapper::EventMapping, mPlatformInputCode);
    QV_META_MEMBER(builder, sInputCode, PlatformInputMapper::EventMapping, mInputCode);
    return builder.Get();
}
