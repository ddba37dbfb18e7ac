// The JD1 engine's built-in default record (property record 68, 4872 bytes),
// which stands in for a file's record when the file has none, a short one or
// one whose first word is 0. It is the engine's own data, invented for a
// typical camera of the generation and taken from no camera file: the node
// parameters are the JD family's default node values at JD1's places, so
// every node code is one its node accepts and every curve rises; the shot-class thresholds, colour
// tables and scalars are the family's default tables, and the inverse tone table is the family's:
// the default luminance curve run backwards, so that a mid-grey thumbnail stays mid-grey.
//
// The record is written as the values it unpacks to, group by group, packed
// at compile time through the JD1 layout; then the thresholds, colour tables
// and scalars and the inverse tone table, which the engine reads from the
// record directly, are written over the packed bytes.
#include "JD1/jd1Layout.h"
#include "JD1/jd1Records.h"
#include "jd/defaultRecord.h"

namespace kv::img::jd1 {

namespace {

using Values = jd::UnpackedValues<kUnpackedParams>;
using Record = jd::RecordBytes<kPackedColorDataSize>;

// ---- The unpacked values ----

constexpr Values defaultValues() {
    Values u;
    // Head: the record's size and a second word of 0.
    u.set(0, {int16_t(kPackedColorDataSize), 0});
    // The family's default node values at this engine's places: the detail
    // switch, the R-APC sets and their stride, the length of a curve, the
    // detail gains, the BC-APC rows and their activity factor, the luminance
    // and tone rows, chroma suppression, YComp, the temperature weights, the
    // interpolation's detail shift and the V-APC blend.
    jd::putDefaultNodeValues(
        u, {1587, 1609, 73, 8, 1755, 1791, 6, 1871, 3071, 3425, 4529, 4573, 5674, 5688});
    // Every other value is 0.
    return u;
}

constexpr Record defaultRecord() {
    Record r;
    constexpr Values values = defaultValues();
    static_assert(values.fits, "every run of values lies inside the unpacked parameters");
    jd::packFields(r, layout::kFields, values);

    // Shot-class thresholds: exposure {16, 44, 60}, ISO pair {64, 72}, ISO
    // {88, 96, 120}.
    size_t at = kThresholds.exposure;
    jd::putWords(r, at, {16, 44, 60, 64, 72, 88, 96, 120});
    if (at != kColorTablesAt) r.fits = false;
    // The family's colour tables and scalars.
    jd::putDefaultColorTables(r, at);
    if (at != kInverseToneAt) r.fits = false;
    // The family's inverse tone table.
    jd::putDefaultInverseTone(r, at);
    if (at != kPackedColorDataSize) r.fits = false;
    return r;
}

constexpr Record kDefaultRecord = defaultRecord();
static_assert(kDefaultRecord.fits,
              "every value fits its field, no field overwrites another, the constants agree and "
              "the tables end where the next begins");
static_assert(kDefaultRecord.u16(0) == kPackedColorDataSize && kDefaultRecord.u16(2) == 0,
              "the record starts with its size and a zero word");

} // namespace

ByteView defaultColorData() { return ByteView(kDefaultRecord.b, kPackedColorDataSize); }

} // namespace kv::img::jd1
