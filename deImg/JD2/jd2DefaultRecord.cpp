// The JD2 engine's built-in default record (property record 68, 4960 bytes),
// which stands in for a file's record when the file has none, a short one or
// one whose first word is 0. It is the engine's own data: the values marked
// "given" are the ones the engine's description of the record fixes; every
// other value is invented for a typical camera of the generation and taken
// from no camera file. Its node codes are valid and its curves rise, so a
// develop without the file's record runs every node.
//
// The record is written as the values it unpacks to, group by group, packed
// at compile time through the JD2 layout; then the thresholds, colour tables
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

using Values = jd::UnpackedValues<kUnpackedParams>;
using Record = jd::RecordBytes<kPackedColorDataSize>;

// ---- The unpacked values ----

constexpr Values defaultValues() {
    Values u;
    // Head (given): the record's size and a second word of 0.
    u.set(0, {4960, 0});
    // The family's default node values at this engine's places: the detail
    // switch, the R-APC sets and their stride, the length of a curve, the
    // detail gains, the BC-APC rows and their activity factor, the luminance
    // and tone rows, chroma suppression, YComp, the temperature weights, the
    // interpolation's detail shift and the V-APC blend.
    jd::putDefaultNodeValues(
        u, {1827, 1849, 88, 11, 2025, 2061, 8, 2144, 3344, 3698, 4802, 4846, 5947, 5961});
    // Every other value (the sixth fixed group, the colour offsets, the
    // eighth fixed group, 4827 to 4845 and the groups from 5964 on, which no
    // node reads) is 0 (invented).
    return u;
}

constexpr Record defaultRecord() {
    Record r;
    constexpr Values values = defaultValues();
    static_assert(values.fits, "every run of values lies inside the unpacked parameters");
    jd::packFields(r, layout::kFields, values);
    jd::packFields(r, layout::kLevelRows.fields, values);
    jd::packFields(r, layout::kToneRows.fields, values);

    // Shot-class thresholds (given): exposure {16, 44, 60}, ISO pair
    // {64, 72}, ISO {88, 96, 120}.
    size_t at = kThresholds.exposure;
    jd::putWords(r, at, {16, 44, 60, 64, 72, 88, 96, 120});

    // Colour tables, every row at the points 3000, 5000 and 7000 K, and
    // their five scalars: the family's default tables (given).
    at = kColorTablesAt;
    jd::putDefaultColorTables(r, at);
    if (at != kColorScalarsAt + 10) r.fits = false;

    // The family's inverse tone table, behind the zero bytes up to it.
    at = kFieldBytes;
    jd::putDefaultInverseTone(r, at);
    if (at != kPackedColorDataSize) r.fits = false;
    return r;
}

constexpr Record kDefaultRecord = defaultRecord();
static_assert(kDefaultRecord.fits,
              "every value fits its field, no field overwrites another, the constants agree and "
              "the tables end at the scalars");
static_assert(kDefaultRecord.u16(0) == kPackedColorDataSize && kDefaultRecord.u16(2) == 0,
              "the record starts with its size and a zero word");

constexpr bool zeroGap() {
    for (size_t k = kColorScalarsAt + 10; k < kFieldBytes; ++k)
        if (kDefaultRecord.b[k] != 0) return false;
    return true;
}
static_assert(zeroGap(), "bytes 4384 to 4447 are zero");

} // namespace

ByteView defaultColorData() { return ByteView(kDefaultRecord.b, kPackedColorDataSize); }

} // namespace kv::img::jd2
