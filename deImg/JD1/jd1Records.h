// The JD1 engine's camera records: their sizes, the develop-information
// record its property records are filed into, where the packed record keeps
// what the engine reads from it directly, and the built-in default record
// that stands in for a file's missing one.
#ifndef KV_IMG_JD1_RECORDS_H
#define KV_IMG_JD1_RECORDS_H

#include "core/camParamHolder.h"
#include "core/devInfoRecord.h"
#include "core/rawInfo.h"
#include "jd/calcWhiteBalance.h"
#include "jd/shotClasses.h"
#include "support/byteView.h"

#include <cstdint>

namespace kv::img::jd1 {

constexpr uint32_t kUnpackedParams = 5696;      // i16 values of the holder
constexpr uint32_t kCameraRecordSize = 1306;    // property record 67
constexpr uint32_t kPackedColorDataSize = 4872; // property record 68

// Maker-note tag 4 as this engine reads it: its first 42 values; entries the
// file does not hold read as 0.
constexpr uint32_t kShotValues = 42;
static_assert(kShotValues <= core::kShotValues, "the shot values fit the raw-file information");

// Places in the packed record: the three threshold sets of the shot classes
// (exposure 2670, ISO pair 2676, ISO 2680), the colour tables and their five
// scalars, and the inverse tone table at the end, which is read directly
// and never unpacked.
constexpr jd::ThresholdPlaces kThresholds{2670, 2676, 2680};
constexpr uint32_t kColorTablesAt = 2686;
constexpr uint32_t kColorTablesSize = 1664;
constexpr uint32_t kColorScalarsAt = kColorTablesAt + kColorTablesSize;                   // 4350
constexpr uint32_t kInverseToneAt = kPackedColorDataSize - 2 * core::kInverseToneEntries; // 4360
static_assert(kColorScalarsAt + 10 == kInverseToneAt, "the scalars end where the table begins");
static_assert(kCameraRecordSize == jd::kCameraRecordSize, "the JD camera record");
static_assert(kColorTablesSize == jd::kColorTableBytes, "the JD colour tables");

// The develop-information record: 57 slots, the common ones and then the
// camera records and the develop record, the count of accepted records at
// 9548. Record 68's slot holds the
// whole packed record, record 67's the camera record and record 71's the
// develop record's first 400 bytes, each behind its 6-byte head. A record
// that runs past the end of a write is filed as far as the write holds it
// (and counted); the write's filing ends with it.
constexpr uint32_t kDevInfoRecordSize = 9552;
constexpr uint32_t kDevInfoCountOffset = 9548;
inline constexpr auto kDevInfoSlots = core::devInfoSlotsWith({
    {67, 2952, 1312},
    {68, 4264, 4878},
    {71, 9142, 406},
});
static_assert(kDevInfoSlots.size() == 57, "57 slots");
inline constexpr core::DevInfoLayout kDevInfoLayout =
    core::devInfoLayout<kDevInfoSlots, kDevInfoRecordSize, kDevInfoCountOffset,
                        core::RecordOverrun::FiledAsFarAsItGoes>();
using DevInfoRecord = core::DevInfoRecordOf<kDevInfoLayout>;
static_assert(sizeof(DevInfoRecord) == kDevInfoRecordSize, "the record is 9552 bytes");
static_assert(kDevInfoSlots[54].id == 67 && kDevInfoSlots[54].size == 6 + kCameraRecordSize &&
                  kDevInfoSlots[55].id == 68 && kDevInfoSlots[55].size == 6 + kPackedColorDataSize,
              "the camera records' slots hold them whole");

// The develop record's head and the first 400 bytes of its block; the
// camera record holds no black levels (their place is its end).
constexpr uint32_t kUsedRecordBytes = 6 + 400;
inline constexpr core::EngineRecordSizes kRecordSizes{kDevInfoLayout,    kUnpackedParams,
                                                      kCameraRecordSize, kPackedColorDataSize,
                                                      kUsedRecordBytes,  kCameraRecordSize};
static_assert(core::recordSizesFit(kRecordSizes), "the JD1 engine's records");

// Where the develop's colour goes: the tables in the packed record, and the
// style entry (8 values), tone values (4), matrix (12) and temperature
// values (3) in the unpacked values.
constexpr jd::ColorPlaces kColorPlaces{{kColorTablesAt, kColorScalarsAt}, 4507, 4518, 4542, 4573};

// The built-in default record: 4872 bytes, first word 4872.
ByteView defaultColorData();

} // namespace kv::img::jd1

#endif
