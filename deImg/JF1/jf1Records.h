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
// record order. Ids 2 to 70 and 132 to 134 lie where the JE engines keep
// them (id 21's slot ends where id 22's begins); the camera records are
// larger, and the file's own develop parameters (71) have no slot.
constexpr uint32_t kDevInfoRecordSize = 26788;
constexpr uint32_t kDevInfoCountOffset = 26784;
inline constexpr core::DevInfoSlot kDevInfoSlots[] = {
    {2, 0, 10},        {3, 10, 18},    {4, 28, 14},     {6, 42, 10},     {7, 52, 12},
    {8, 64, 32},       {9, 96, 8},     {10, 104, 24},   {12, 128, 8},    {13, 136, 38},
    {14, 174, 10},     {15, 184, 8},   {16, 192, 8},    {17, 200, 8},    {18, 208, 8},
    {19, 216, 8},      {20, 224, 12},  {21, 236, 8},    {22, 244, 12},   {23, 256, 10},
    {24, 266, 20},     {25, 286, 8},   {26, 294, 10},   {27, 304, 10},   {28, 314, 10},
    {29, 324, 52},     {30, 376, 70},  {31, 446, 56},   {32, 502, 38},   {33, 540, 14},
    {34, 554, 34},     {35, 588, 56},  {36, 644, 36},   {37, 680, 66},   {38, 746, 1158},
    {39, 1904, 10},    {40, 1914, 34}, {41, 1948, 102}, {42, 2050, 62},  {43, 2112, 8},
    {44, 2120, 8},     {45, 2128, 14}, {46, 2142, 14},  {47, 2156, 14},  {48, 2170, 14},
    {49, 2184, 14},    {50, 2198, 8},  {132, 2206, 8},  {133, 2214, 8},  {134, 2222, 16},
    {58, 2238, 10},    {69, 2248, 50}, {66, 2298, 40},  {70, 2338, 614}, {67, 2952, 1598},
    {68, 4550, 22226}, {57, 26776, 8},
};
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
