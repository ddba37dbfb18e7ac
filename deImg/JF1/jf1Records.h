// The records of the JF1 engine and where it keeps what it reads of them:
// its develop-information record (26 788 bytes, no slot for the file's own
// develop parameters), the 1592-byte camera record, the 22 220-byte packed
// colour data with its three user LookSet records and its style selector
// table, the 16 901 unpacked camera parameters, and the sizes its holder of
// camera records is made for.
#ifndef KV_IMG_JF1_RECORDS_H
#define KV_IMG_JF1_RECORDS_H

#include "core/camParamHolder.h"
#include "core/devInfoRecord.h"
#include "deImg.h"

#include <cstdint>

namespace kv::img::jf1 {

constexpr uint32_t kUnpackedParams = 16901;
constexpr uint32_t kCameraRecordSize = 1592;     // property record 67
constexpr uint32_t kPackedColorDataSize = 22220; // property record 68
// The inverse tone table closes the packed colour data; no field reaches it.
constexpr uint32_t kInverseToneAt = kPackedColorDataSize - 2 * core::kInverseToneEntries; // 21708
// The camera record's four u16 black levels, one per colour-filter position.
constexpr uint32_t kBlackLevelsAt = 392;
// The engine works on the whole develop record, head and block.
constexpr uint32_t kUsedDevelopRecord = sizeof(EngineDevParams); // 8342

// The develop-information record: 26 788 bytes, the count at 26 784. In
// record order: the common slots, then the camera records, larger than the
// JE engines', and the colour space; the file's own develop parameters (71)
// have no slot.
constexpr uint32_t kDevInfoRecordSize = 26788;
constexpr uint32_t kDevInfoCountOffset = 26784;
inline constexpr auto kDevInfoSlots = core::devInfoSlotsWith({
    {67, 2952, 1598},
    {68, 4550, 22226},
    {57, 26776, 8},
});
inline constexpr core::DevInfoLayout kDevInfoLayout =
    core::devInfoLayout<kDevInfoSlots, kDevInfoRecordSize, kDevInfoCountOffset>();
using DevInfoRecord = core::DevInfoRecordOf<kDevInfoLayout>;
static_assert(sizeof(DevInfoRecord) == kDevInfoRecordSize, "the record is 26 788 bytes");

// What the engine's holder of camera records is made for.
inline constexpr core::EngineRecordSizes kRecordSizes{kDevInfoLayout,     kUnpackedParams,
                                                      kCameraRecordSize,  kPackedColorDataSize,
                                                      kUsedDevelopRecord, kBlackLevelsAt};
static_assert(core::recordSizesFit(kRecordSizes), "the JF1 engine's records");

// A LookSet record (a user style's colour data): 1460 bytes. The packed
// colour data holds the user styles 65, 66 and 67 in this order from byte 4.
constexpr uint32_t kLookSetRecordSize = 1460;
constexpr uint32_t kUserLookSetsAt = 4;
constexpr int32_t kFirstUserLookSet = 65;
constexpr int32_t kLastUserLookSet = 67;

// The style selector table of the packed colour data: 341 u16 values S[j]
// at byte 4920 + 2j.
constexpr uint32_t kStyleSelectorsAt = 4920;
constexpr uint32_t kStyleSelectors = 341;

// The LookSet codes of the develop record.
namespace lookset {
constexpr int32_t AtCapture = -10;
constexpr int32_t External = -2; // the record the block's handle lends
constexpr int32_t FirstPreset = 129;
constexpr int32_t Alternative = 134; // the last preset style
} // namespace lookset

} // namespace kv::img::jf1

#endif
