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

// The develop-information record: the common slots, then the camera records
// and the develop record, and no colour-space record; the count of accepted
// records at 9636.
constexpr uint32_t kDevInfoRecordSize = 9640;
constexpr uint32_t kDevInfoCountOffset = 9636;
inline constexpr auto kDevInfoSlots = core::devInfoSlotsWith({
    {67, 2952, 1312},
    {68, 4264, 4966},
    {71, 9230, 406},
});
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
