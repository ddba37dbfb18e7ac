// The JD2 engine's camera records: their sizes, where the packed record
// keeps what the engine reads from it directly, and the built-in default
// record that stands in for a file's missing one.
#ifndef KV_IMG_JD2_RECORDS_H
#define KV_IMG_JD2_RECORDS_H

#include "core/camParamHolder.h"
#include "core/devInfoRecord.h"
#include "core/rawInfo.h"
#include "jd/calcWhiteBalance.h"
#include "jd/shotClasses.h"
#include "support/byteView.h"

#include <cstdint>

namespace kv::img::jd2 {

constexpr uint32_t kUnpackedParams = 6003;      // i16 values of the holder
constexpr uint32_t kCameraRecordSize = 1306;    // property record 67
constexpr uint32_t kPackedColorDataSize = 4960; // property record 68

// Places in the packed record: the three threshold sets of the shot classes
// (exposure 2694, ISO pair 2700, ISO 2704), the colour tables and their
// five scalars, and the inverse tone table at the end, which is read
// directly and never unpacked.
constexpr jd::ThresholdPlaces kThresholds{2694, 2700, 2704};
constexpr uint32_t kColorTablesAt = 2710;
constexpr uint32_t kColorTablesSize = 1664;
constexpr uint32_t kColorScalarsAt = kColorTablesAt + kColorTablesSize;                // 4374
constexpr uint32_t kFieldBytes = kPackedColorDataSize - 2 * core::kInverseToneEntries; // 4448

static_assert(kCameraRecordSize == jd::kCameraRecordSize, "the JD camera record");

// The develop-information record: the core's slots but for the camera
// records and the develop record, which lie further on, and no colour-space
// record; the count of accepted records at 9636.
constexpr uint32_t kDevInfoRecordSize = 9640;
constexpr uint32_t kDevInfoCountOffset = 9636;
inline constexpr core::DevInfoSlot kDevInfoSlots[] = {
    {2, 0, 10},       {3, 10, 18},     {4, 28, 14},     {6, 42, 10},     {7, 52, 12},
    {8, 64, 32},      {9, 96, 8},      {10, 104, 24},   {12, 128, 8},    {13, 136, 38},
    {14, 174, 10},    {15, 184, 8},    {16, 192, 8},    {17, 200, 8},    {18, 208, 8},
    {19, 216, 8},     {20, 224, 12},   {21, 236, 8},    {22, 244, 12},   {23, 256, 10},
    {24, 266, 20},    {25, 286, 8},    {26, 294, 10},   {27, 304, 10},   {28, 314, 10},
    {29, 324, 52},    {30, 376, 70},   {31, 446, 56},   {32, 502, 38},   {33, 540, 14},
    {34, 554, 34},    {35, 588, 56},   {36, 644, 36},   {37, 680, 66},   {38, 746, 1158},
    {39, 1904, 10},   {40, 1914, 34},  {41, 1948, 102}, {42, 2050, 62},  {43, 2112, 8},
    {44, 2120, 8},    {45, 2128, 14},  {46, 2142, 14},  {47, 2156, 14},  {48, 2170, 14},
    {49, 2184, 14},   {50, 2198, 8},   {132, 2206, 8},  {133, 2214, 8},  {134, 2222, 16},
    {58, 2238, 10},   {69, 2248, 50},  {66, 2298, 40},  {70, 2338, 614}, {67, 2952, 1312},
    {68, 4264, 4966}, {71, 9230, 406},
};
inline constexpr core::DevInfoLayout kDevInfoLayout =
    core::devInfoLayout<kDevInfoSlots, kDevInfoRecordSize, kDevInfoCountOffset>();
using DevInfoRecord = core::DevInfoRecordOf<kDevInfoLayout>;
static_assert(sizeof(DevInfoRecord) == kDevInfoRecordSize, "the record is 9640 bytes");

// The develop record's head and the first 400 bytes of its block; the
// camera record holds no black levels (their place is its end).
constexpr uint32_t kUsedRecordBytes = 6 + 400;
inline constexpr core::EngineRecordSizes kRecordSizes{kDevInfoLayout,    kUnpackedParams,
                                                      kCameraRecordSize, kPackedColorDataSize,
                                                      kUsedRecordBytes,  kCameraRecordSize};
static_assert(core::recordSizesFit(kRecordSizes), "the JD2 engine's records");

// Where the develop's colour goes: the tables in the packed record, and the
// style entry, tone values, matrix and temperature values in the unpacked
// values.
constexpr jd::ColorPlaces kColorPlaces{{kColorTablesAt, kColorScalarsAt}, 4780, 4791, 4815, 4846};
static_assert(kColorTablesSize == jd::kColorTableBytes, "the JD colour tables");

// The built-in default record: 4960 bytes, first word 4960.
ByteView defaultColorData();

} // namespace kv::img::jd2

#endif
