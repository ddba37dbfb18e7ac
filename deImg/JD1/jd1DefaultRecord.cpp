// The JD1 engine's built-in default record (property record 68, 4872 bytes),
// which stands in for a file's record when the file has none, a short one or
// one whose first word is 0. It is the engine's own data, invented for a
// typical camera of the generation and taken from no camera file: the node
// parameters are the JD family's default node values at JD1's places, so
// every node code is one its node accepts and every curve rises; the shot-class thresholds, colour
// tables and scalars are the family's default tables, and the inverse tone table is the family's:
// the default luminance curve run backwards, so that a mid-grey thumbnail stays mid-grey.
//
// The record is written as the values it unpacks to, packed at compile time
// through the JD1 layout; then the thresholds, colour tables and scalars
// and the inverse tone table, which the engine reads from the record
// directly, are written over the packed bytes.
#include "JD1/jd1Layout.h"
#include "JD1/jd1Records.h"
#include "jd/defaultRecord.h"

namespace kv::img::jd1 {

namespace {

// The family's default node values at JD1's places (jd::DefaultNodePlaces);
// every other value is 0.
constexpr jd::RecordBytes<kPackedColorDataSize> kDefaultRecord =
    jd::defaultPackedRecord<kPackedColorDataSize, kUnpackedParams>(
        {1587, 1609, 73, 8, 1755, 1791, 6, 1871, 3071, 3425, 4529, 4573, 5674, 5688},
        {kThresholds.exposure, kColorTablesAt, kInverseToneAt}, layout::kFields);
static_assert(kDefaultRecord.fits,
              "every value fits its field, no field overwrites another, and the tables lie where "
              "the record keeps them, one behind the other");

} // namespace

ByteView defaultColorData() { return ByteView(kDefaultRecord.b, kPackedColorDataSize); }

} // namespace kv::img::jd1
