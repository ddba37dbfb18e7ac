// The JD2 engine's built-in default record (property record 68, 4960 bytes),
// which stands in for a file's record when the file has none, a short one or
// one whose first word is 0. It is the engine's own data: the values marked
// "given" are the ones the engine's description of the record fixes; every
// other value is invented for a typical camera of the generation and taken
// from no camera file. Its node codes are valid and its curves rise, so a
// develop without the file's record runs every node.
//
// The record is written as the values it unpacks to, packed at compile time
// through the JD2 layout; then the thresholds, colour tables
// and scalars that the engine reads from the record directly are written
// over the packed bytes. Bytes 4384 to 4447 stay zero (given). The inverse
// tone table (bytes 4448 to 4959) is the family's default one, the default
// luminance curve run backwards: where the given record leaves it zero,
// every thumbnail sample would map to 0 and the thumbnail of a file without
// its record would show nothing of the image its full develop shows.
#include "JD2/jd2Layout.h"
#include "JD2/jd2Records.h"
#include "jd/defaultRecord.h"

namespace kv::img::jd2 {

namespace {

// The family's default node values at JD2's places (jd::DefaultNodePlaces).
// The head (given) is the record's size and a second word of 0; every other
// value (the sixth fixed group, the colour offsets, the eighth fixed group,
// 4827 to 4845 and the groups from 5964 on, which no node reads) is 0
// (invented). The thresholds, colour tables and scalars are given.
constexpr jd::RecordBytes<kPackedColorDataSize> kDefaultRecord =
    jd::defaultPackedRecord<kPackedColorDataSize, kUnpackedParams>(
        {1827, 1849, 88, 11, 2025, 2061, 8, 2144, 3344, 3698, 4802, 4846, 5947, 5961},
        {kThresholds.exposure, kColorTablesAt, kFieldBytes}, layout::kFields,
        layout::kLevelRows.fields, layout::kToneRows.fields);
static_assert(kDefaultRecord.fits,
              "every value fits its field, no field overwrites another, the tables lie where the "
              "record keeps them and bytes 4384 to 4447 are zero");

} // namespace

ByteView defaultColorData() { return ByteView(kDefaultRecord.b, kPackedColorDataSize); }

} // namespace kv::img::jd2
