// The Exif APP1 builder. Every working value of one build lives in one
// record; whole-record payloads and the thumbnail are referenced, not
// copied, until the writer copies them once into the block.
#include "output/exifApp1.h"

#include "exif/exifBuffer.h"
#include "exif/exifEntryPoints.h"
#include "exif/exifTime.h"
#include "exif/exifWriter.h"
#include "exif/ifdWalk.h"
#include "exif/tiffTags.h"
#include "io/exportGuard.h"
#include "output/makerNoteArrays.h"
#include "probe/containerProbe.h"
#include "props/isoSpeed.h"
#include "props/propertyCatalogue.h"
#include "props/recordList.h"
#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"
#include "tqParse.h"

#include <algorithm>
#include <cstring>

namespace kv::parse {

namespace {

// One row of an APEX table: the first row whose key is at least the value
// looked up gives the rational.
struct TableRow {
    // Rows must stand in ascending key order, because the search stops at the first key that is
    // large enough. Each key is therefore the upper bound of its row's range, and the range starts
    // just above the previous key.
    int16_t key;
    // Numerator and denominator go into the entry as they stand, unreduced, so f/4 is written as
    // 40/10 and 2.5 seconds as 25/10.
    uint16_t numerator;
    uint16_t denominator;
};

// Key: ShutterSpeedValue x 32.
constexpr TableRow kExposureTimes[] = {
    {-153, 30, 1},  {-144, 25, 1},   {-132, 20, 1},   {-122, 15, 1},   {-112, 13, 1},
    {-101, 10, 1},  {-90, 8, 1},     {-79, 6, 1},     {-69, 5, 1},     {-59, 4, 1},
    {-53, 32, 10},  {-47, 3, 1},     {-37, 25, 10},   {-27, 2, 1},     {-21, 16, 10},
    {-16, 15, 10},  {-6, 13, 10},    {5, 1, 1},       {13, 8, 10},     {20, 7, 10},
    {28, 6, 10},    {37, 5, 10},     {49, 4, 10},     {60, 3, 10},     {69, 1, 4},
    {78, 1, 5},     {89, 1, 6},      {101, 1, 8},     {112, 1, 10},    {121, 1, 13},
    {131, 1, 15},   {143, 1, 20},    {153, 1, 25},    {163, 1, 30},    {173, 1, 40},
    {178, 1, 45},   {185, 1, 50},    {195, 1, 60},    {205, 1, 80},    {210, 1, 90},
    {218, 1, 100},  {228, 1, 125},   {237, 1, 160},   {242, 1, 180},   {250, 1, 200},
    {260, 1, 250},  {268, 1, 320},   {273, 1, 350},   {282, 1, 400},   {292, 1, 500},
    {302, 1, 640},  {307, 1, 750},   {314, 1, 800},   {324, 1, 1000},  {333, 1, 1250},
    {339, 1, 1500}, {346, 1, 1600},  {356, 1, 2000},  {365, 1, 2500},  {371, 1, 3000},
    {378, 1, 3200}, {388, 1, 4000},  {397, 1, 5000},  {403, 1, 6000},  {410, 1, 6400},
    {420, 1, 8000}, {429, 1, 10000}, {435, 1, 12000}, {442, 1, 12800}, {1000, 1, 16000},
};
// Guards against a row lost or doubled in an edit. It checks the count only, not the key order
// that the lookup relies on.
static_assert(sizeof kExposureTimes / sizeof kExposureTimes[0] == 70, "70 exposure times");

// Key: ApertureValue x 32.
constexpr TableRow kFNumbers[] = {
    {4, 1, 1},     {13, 11, 10},  {24, 12, 10},  {37, 14, 10},  {48, 16, 10},  {59, 18, 10},
    {68, 2, 1},    {79, 22, 10},  {90, 25, 10},  {101, 28, 10}, {111, 32, 10}, {122, 35, 10},
    {133, 40, 10}, {144, 45, 10}, {154, 50, 10}, {164, 56, 10}, {173, 63, 10}, {178, 67, 10},
    {186, 71, 10}, {197, 8, 1},   {205, 9, 1},   {210, 95, 10}, {217, 10, 1},  {229, 11, 1},
    {240, 13, 1},  {250, 14, 1},  {261, 16, 1},  {269, 18, 1},  {274, 19, 1},  {281, 20, 1},
    {291, 22, 1},  {300, 25, 1},  {307, 27, 1},  {315, 29, 1},  {325, 32, 1},  {333, 36, 1},
    {338, 38, 1},  {346, 40, 1},  {357, 45, 1},  {365, 51, 1},  {370, 54, 1},  {378, 57, 1},
    {389, 64, 1},  {397, 72, 1},  {403, 76, 1},  {411, 81, 1},  {1000, 91, 1},
};
static_assert(sizeof kFNumbers / sizeof kFNumbers[0] == 47, "47 f-numbers");

// A linear search that returns a pointer into the static table. The final key of 1000 takes
// everything above the last real step, and a value above 1000 finds nothing.
template <size_t N> const TableRow *lookUp(const TableRow (&rows)[N], int64_t value) {
    for (const TableRow &row : rows)
        if (row.key >= value) return &row;
    // Callers test for null and then leave their rational unknown, which keeps the entry out of
    // the block.
    return nullptr;
}

// Fixed values of Adobe RGB images.
constexpr uint32_t kWhitePoint[] = {313, 1000, 329, 1000};
// Three x, y pairs for red, green and blue, each number as numerator and denominator: 0.64, 0.33,
// then 0.21, 0.71, then 0.15, 0.06.
constexpr uint32_t kPrimaries[] = {64, 100, 33, 100, 21, 100, 71, 100, 15, 100, 6, 100};
// The luma weights 0.299, 0.587 and 0.114, which add up to exactly one.
constexpr uint32_t kYCbCrCoefficients[] = {299, 1000, 587, 1000, 114, 1000};
// The rational 22/10, a gamma of 2.2.
constexpr uint32_t kGamma[] = {22, 10};
// The interoperability index is an ASCII value, so its count of four includes the NUL.
constexpr char kInteropIndex[4] = {'R', '0', '3', '\0'};
// Four characters without a NUL, as an Undefined value. Both the Exif IFD (tag 40960) and the
// interoperability directory (tag 2) point to it.
constexpr char kVersion0100[4] = {'0', '1', '0', '0'};
constexpr char kFirmware[] = "Firmware Version 00.00";
constexpr char kDefaultMake[] = "Tavex"; // six bytes with the NUL
// Exif's ColorSpace value for "uncalibrated". It also serves as the switch for the whole build: it
// turns on the Adobe RGB entries and makes maker-note tag 0xB4 equal 2.
constexpr uint16_t kAdobeRgb = 0xFFFF;
// Eight bytes of character code and 256 bytes of text. A comment block is never smaller, even when
// there is no comment.
constexpr uint32_t kUserCommentMinimum = 264;
// Size of the fixed text fields. They are written with all their bytes, so the entry count is 32
// whatever the length of the text.
constexpr uint32_t kTextSize = 32;

// The whole records a build keeps by pointer, one slot per entry:
// X(name, directory, tag, type).
#define KV_PARSE_APP1_WHOLE_RECORDS(X)                                                             \
    X(W_000F, MakerNote, 0x000F, tiff::Short)                                                      \
    X(W_0010, MakerNote, 0x0010, tiff::Long)                                                       \
    X(W_0012, MakerNote, 0x0012, tiff::Short)                                                      \
    X(W_0013, MakerNote, 0x0013, tiff::Short)                                                      \
    X(W_0015, MakerNote, 0x0015, tiff::Long)                                                       \
    X(W_0016, MakerNote, 0x0016, tiff::Long)                                                       \
    X(W_0080, MakerNote, 0x0080, tiff::Long)                                                       \
    X(W_0081, MakerNote, 0x0081, tiff::Long)                                                       \
    X(W_0090, MakerNote, 0x0090, tiff::Short)                                                      \
    X(W_0091, MakerNote, 0x0091, tiff::Short)                                                      \
    X(W_0092, MakerNote, 0x0092, tiff::Short)                                                      \
    X(W_0093, MakerNote, 0x0093, tiff::Short)                                                      \
    X(W_0094, MakerNote, 0x0094, tiff::Undefined)                                                  \
    X(W_00A0, MakerNote, 0x00A0, tiff::Short)                                                      \
    X(W_00A1, MakerNote, 0x00A1, tiff::Short)                                                      \
    X(W_00A2, MakerNote, 0x00A2, tiff::Short)                                                      \
    X(W_00A3, MakerNote, 0x00A3, tiff::Short)                                                      \
    X(W_00A4, MakerNote, 0x00A4, tiff::Short)                                                      \
    X(W_00B0, MakerNote, 0x00B0, tiff::Short)                                                      \
    X(W_00B1, MakerNote, 0x00B1, tiff::Short)                                                      \
    X(W_00B2, MakerNote, 0x00B2, tiff::Short)                                                      \
    X(W_00B3, MakerNote, 0x00B3, tiff::Short)                                                      \
    X(W_00AA, MakerNote, 0x00AA, tiff::Short)                                                      \
    X(W_00AE, MakerNote, 0x00AE, tiff::Short)                                                      \
    X(W_00B4, MakerNote, 0x00B4, tiff::Short)                                                      \
    X(W_00B5, MakerNote, 0x00B5, tiff::Short)                                                      \
    X(W_00E0, MakerNote, 0x00E0, tiff::Short)                                                      \
    X(W_4001, MakerNote, 0x4001, tiff::Short)                                                      \
    X(W_4002, MakerNote, 0x4002, tiff::Short)                                                      \
    X(W_4003, MakerNote, 0x4003, tiff::Short)                                                      \
    X(W_4004, MakerNote, 0x4004, tiff::Short)                                                      \
    X(W_CUSTOM_RENDERED, Exif, 41985, tiff::Short)                                                 \
    X(W_EXPOSURE_MODE, Exif, 41986, tiff::Short)                                                   \
    X(W_WHITE_BALANCE, Exif, 41987, tiff::Short)                                                   \
    X(W_DIGITAL_ZOOM, Exif, 41988, tiff::Rational)                                                 \
    X(W_SCENE_CAPTURE, Exif, 41990, tiff::Short)

// Slot numbers expanded from the same list as kWholeTags, so a slot indexes its own row there and
// in Build::whole. A record added to the list gets its slot and tag row together, but buildList
// must also name it before it is written.
enum Whole : uint8_t {
#define KV_PARSE_APP1_WHOLE_NAME(name, directory, tag, type) name,
    KV_PARSE_APP1_WHOLE_RECORDS(KV_PARSE_APP1_WHOLE_NAME) kWholeCount,
#undef KV_PARSE_APP1_WHOLE_NAME
    // Lies one past kWholeCount, so it never equals a valid slot. It must be tested before it is
    // used as an index.
    W_NONE
};

struct WholeTag {
    ExifDirectory directory;
    uint16_t tag;
    uint16_t type;
};
// The second expansion of the list, in the same order as the enum.
constexpr WholeTag kWholeTags[kWholeCount] = {
#define KV_PARSE_APP1_WHOLE_TAG(name, directory, tag, type) {ExifDirectory::directory, tag, type},
    KV_PARSE_APP1_WHOLE_RECORDS(KV_PARSE_APP1_WHOLE_TAG)
#undef KV_PARSE_APP1_WHOLE_TAG
};

// The slot of the tag the catalogue places a property in; W_NONE when the
// build keeps no whole record for it.
constexpr uint16_t findWholeSlot(uint16_t id) {
    // The catalogue decides where a property belongs; this function only matches that directory
    // and tag against the rows above. Moving a property in the catalogue therefore moves its slot
    // as well.
    const PropertyPlace p = placeOf(id);
    // An exifTag of 0 never matches. Directory and tag are both compared because tag numbers are
    // unique only within a directory.
    for (uint8_t w = 0; w < kWholeCount; ++w)
        if (p.exifTag != 0 && kWholeTags[w].directory == p.directory &&
            kWholeTags[w].tag == p.exifTag)
            return w;
    return W_NONE;
}
// The search runs at compile time for the ids of the table, so applyRecord needs only one table
// read per record.
constexpr PropertyTable<uint16_t> kWholeSlotOfId = tabulate(findWholeSlot, uint16_t{W_NONE});
constexpr Whole wholeSlot(uint16_t id) { return static_cast<Whole>(kWholeSlotOfId[id]); }
// Spot checks at compile time. PROP_MN1_4 must have no slot because applyRecord sets it as a
// single array element.
static_assert(wholeSlot(PROP_MN000F_GROUP) == W_000F && wholeSlot(PROP_ROTATION) == W_0016 &&
                  wholeSlot(PROP_MN00B3) == W_00B3 &&
                  wholeSlot(PROP_SCENE_CAPTURE) == W_SCENE_CAPTURE &&
                  wholeSlot(PROP_MN1_4) == W_NONE,
              "whole records follow the catalogue");

// A view of bytes owned by someone else, here the caller's property records, which must stay in
// place until the block has been written. A record of length zero still counts as given when its
// data pointer is not null.
struct Payload {
    const uint8_t *data = nullptr;
    uint32_t length = 0;
    bool given() const { return data != nullptr; }
};

// A rational as the writer reads it: two u32 words in host order (signed
// rationals as two's complement).
struct Rational {
    uint32_t words[2] = {0, 0};
    // Stays false until set is called. RequestList::rational turns an unknown rational into a
    // request that writes nothing, so 0/0 never reaches the block.
    bool known = false;
    void set(uint32_t numerator, uint32_t denominator) {
        words[0] = numerator;
        words[1] = denominator;
        known = true;
    }
};

// A zero-filled SDK block of n bytes that replaces *slot (freed first).
bool replaceBlock(uint8_t **slot, uint32_t n) {
    // The slot takes the new pointer even when the allocation fails. It then holds null rather
    // than the freed block, and the destructor of Build cannot free the old one twice.
    kvlFree(*slot);
    *slot = static_cast<uint8_t *>(kvlAlloc(n));
    return *slot != nullptr;
}

// Copies a text of at most n - 1 characters and its NUL into n bytes,
// zero-padded.
void putText(char *field, uint32_t n, const char *text, uint32_t maxText) {
    // Clearing the whole field first supplies both the padding and the NUL. n must be at least 1,
    // since n - 1 is unsigned. The text must hold a NUL or be readable for min(maxText, n - 1)
    // bytes.
    std::memset(field, 0, n);
    std::memcpy(field, text, strnlen(text, std::min(maxText, n - 1)));
}

// The working state of one build. It owns only the make and userComment blocks; whole and
// thumbnail borrow from the property records. The request list keeps pointers to these members, so
// the object must neither move nor go away before the writer has run.
struct Build {
    // IFD0
    uint8_t *make = nullptr; // SDK block
    char model[kTextSize] = {};
    // 1 is the upright, unmirrored orientation. A PROP_ORIENTATION record with a recognised angle
    // replaces it.
    uint16_t orientation = 1;
    Rational xResolution, yResolution;
    // 2 stands for inches, matching the 180 per inch set in the constructor. The unit is not taken
    // from the image description.
    uint16_t resolutionUnit = 2;
    // Nineteen characters of "YYYY:MM:DD HH:MM:SS" and the NUL. The same text is written as file,
    // original and digitised date; without capture information it stays all zeros.
    char date[20] = {};
    uint16_t ycbcrPositioning = 1;
    // Exif IFD
    Rational exposureTime, fNumber, shutterSpeed, aperture, exposureBias;
    Rational focalLength, focalPlaneX, focalPlaneY;
    uint16_t focalPlaneUnit = 0;
    // Set when a record supplied the focal values, so that finish does not derive them from
    // maker-note tag 2.
    bool focalGiven = false; // PROP_FOCAL
    uint16_t iso = 0;
    bool isoKnown = false;
    uint16_t flash = 0;
    bool flashKnown = false;
    // Four digits without a NUL, and only a hint for finish. "0200" and "0210" are kept or
    // exchanged by image shape and form; anything else, including this default, is written as
    // "0221".
    char exifVersion[4] = {'0', '0', '0', '0'};
    // Exif component codes for Y, Cb, Cr and an unused fourth channel.
    uint8_t components[4] = {1, 2, 3, 0};
    uint8_t *userComment = nullptr; // SDK block
    uint16_t colorSpace = 1;
    // Records an explicit PROP_COLOR_SPACE, which stops maker-note tag 0xB4 from changing the
    // colour space. The records 0xB1 and 0xA0 can still override it.
    bool colorSpaceGiven = false;
    uint16_t width = 0, height = 0;
    // Maker note
    kvlMakerNoteArray1 array1;
    kvlMakerNoteArray4 array4;
    // The arrays hold initial values from the start, so contents cannot tell whether anything was
    // supplied. These flags decide whether the arrays are written.
    bool array1Set = false, array4Set = false;
    // Element 1 is the numerator of the focal length; elements 2 and 3 are the divisors for the
    // focal plane resolution in x and y.
    uint16_t tag2[4] = {};
    bool tag2Given = false;
    uint8_t tag5[12] = {};
    bool tag5Given = false;
    char tag6[kTextSize] = {}, tag7[kTextSize] = {}, tag9[kTextSize] = {};
    uint32_t tag8 = 0;
    uint32_t tag0C = 0;
    bool tag0CGiven = false;
    uint16_t tag19 = 1;
    // The value here is only a placeholder; finish derives it from the final colour space.
    uint16_t tagB4 = 1;
    // A request noted while the records are read and carried out in finish, because the tag 2
    // record may come later in the list.
    bool focalRescale = false;
    Payload whole[kWholeCount];
    Payload thumbnail;
    // Finish puts a little-endian TIFF mark into the first four bytes when a footer is asked for;
    // the last four stay zero.
    uint8_t footer[8] = {};
    uint16_t relatedWidth = 0, relatedHeight = 0;

    // Sets the defaults that hold without an image description. The note arrays must be
    // initialised before any set1 or set4, which change single elements only.
    Build() {
        xResolution.set(180, 1);
        yResolution.set(180, 1);
        kvParseInitMakerNoteArrays(&array4, &array1);
    }
    // Frees the two owned blocks on every way out, including the early error returns of
    // kvParseBuildExifApp1.
    ~Build() {
        kvlFree(make);
        kvlFree(userComment);
    }
    // A copy would free the same two blocks a second time.
    Build(const Build &) = delete;
    Build &operator=(const Build &) = delete;

    // Setting one element is enough to have the entire array written, the other elements with
    // their initial values. k is not checked, so callers must keep it within the array.
    void set1(uint32_t k, uint16_t v) {
        array1.values[k] = v;
        array1Set = true;
    }
    void set4(uint32_t k, uint16_t v) {
        array4.values[k] = v;
        array4Set = true;
    }
};

void applyExposure(Build &b, const kvlExposureInfo &e) {
    const float shutter = e.shutter, aperture = e.aperture, bias = e.exposureBias,
                flash = e.flashLevel;
    // Each field has its own value for "not given": 100 for shutter and bias, -1 for aperture and
    // flash. These are exact comparisons, so the caller must store precisely these numbers.
    if (shutter != 100.0f) {
        // The APEX value becomes a fixed-point number with 16 fractional bits: 7.0 gives 458752,
        // written as 458752/65536. Negative values keep their two's complement bits.
        const int32_t s = kvParseRoundI32(double{shutter} * 65536.0);
        b.shutterSpeed.set(static_cast<uint32_t>(s), 65536);
        // Scales back to the table's units of 1/32. For 7.0 this is 458752 * 32 / 65536 = 224,
        // whose first key not below it is 228, so 1/125 s. For -1.0 it is -32, which finds -27 and
        // gives 2 s. The product is 64 bits wide because it can exceed 32 bits.
        if (const TableRow *row = lookUp(kExposureTimes, int64_t{s} * 32 / 65536))
            b.exposureTime.set(row->numerator, row->denominator);
        // The note array stores APEX values in units of 1/32, so 7.0 is stored as 224.
        b.set4(5, kvParseRoundLow16(double{shutter} * 32.0));
    }
    if (aperture != -1.0f) {
        b.aperture.set(static_cast<uint32_t>(kvParseTruncI32(double{aperture} * 65536.0 + 0.5)),
                       65536);
        // The key is truncated while the stored element below is rounded. An aperture of 4.18
        // gives 133.76: the key 133 still finds the row for 40/10, while a rounded 134 would move
        // on to 45/10. The element receives 134.
        const int32_t key = kvParseSigned16(kvParseTruncLow16(double{aperture} * 32.0));
        if (const TableRow *row = lookUp(kFNumbers, key))
            b.fNumber.set(row->numerator, row->denominator);
        b.set4(4, kvParseRoundLow16(double{aperture} * 32.0));
    }
    if (bias != 100.0f) {
        // Sixths express both half and third steps exactly: 0.5 becomes 3/6 and a third becomes
        // 2/6. A bias of -0.5 is stored as -3 in two's complement and written as a signed
        // rational.
        b.exposureBias.set(static_cast<uint32_t>(kvParseRoundI32(double{bias} * 6.0)), 6);
        b.set4(6, kvParseRoundLow16(double{bias} * 32.0));
    }
    // This level goes only into the note array. The Exif flash entry comes from a PROP_FLASH
    // record alone.
    if (flash != -1.0f)
        b.set4(13, flash == 0.0f ? 0 : kvParseTruncLow16(double{flash} * 32.0 + 0.5));
}

// A user comment block of max(n + 8 rounded up to even, 264) bytes: code
// text (at most 8 bytes) at 0 and n text bytes at 8. One that could never
// fit an APP1 segment is refused before anything is allocated.
Status putUserComment(Build &b, const uint8_t *code, uint32_t codeLength, const uint8_t *text,
                      uint32_t n) {
    // The sum is 64 bits wide so that a length near the 32-bit limit cannot wrap to a small block.
    // Five text bytes need 14 and get the minimum of 264; 301 need 309 and get 310.
    const uint64_t size = std::max<uint64_t>((uint64_t{n} + 8 + 1) / 2 * 2, kUserCommentMinimum);
    if (size > kvlApp1MaxPayload) return Code::BAD_REQUEST;
    if (!replaceBlock(&b.userComment, static_cast<uint32_t>(size))) return Code::NO_MEMORY;
    // The block starts zero-filled, so a short code is padded with zeros up to byte 8. Without a
    // code all eight bytes stay zero, which Exif defines as an undefined character code.
    if (codeLength != 0) std::memcpy(b.userComment, code, codeLength);
    if (n != 0) std::memcpy(b.userComment + 8, text, n);
    return Code::OK;
}

// A u16 into element k of the array the property's place names (1 or 4).
void setElement(Build &b, const PropertyPlace &place, uint32_t k, uint16_t v) {
    // Every place other than array 4 lands in array 1, so call this only for properties whose
    // place is in one of the two.
    place.array == ArrayId::Mn4 ? b.set4(k, v) : b.set1(k, v);
}

// The record's u16 at 0 into the element the property's place names.
void setFromU16(Build &b, const kvParseRecordView &r) {
    // A record too short for its value is passed over without an error, as in the cases of
    // applyRecord.
    if (!r.holds(0, 2)) return;
    const PropertyPlace place = placeOf(r.id);
    setElement(b, place, place.element, r.u16(0));
}

// Values of a record {u16 L; u16 values} go to array 1 from element first:
// value i (at byte 2i) while L >= 2i + 2, L bounded by the payload.
void setCountedValues(Build &b, const kvParseRecordView &r, uint32_t first, uint32_t maxValues) {
    if (!r.holds(0, 2)) return;
    // The u16 at 0 is a byte length that includes itself. Bounding it by the payload keeps the
    // loop inside the record.
    const uint32_t count = std::min<uint32_t>(r.u16(0), r.length);
    // With L = 6, i = 1 needs 4 bytes and i = 2 needs 6, so two values go to first and first + 1;
    // i = 3 would need 8 and ends the loop. maxValues protects the elements that follow.
    for (uint32_t i = 1; i <= maxValues && count >= 2 * i + 2; ++i)
        b.array1.values[first + i - 1] = r.u16(2 * i);
    // Four bytes are the least that hold one value. A shorter record stores nothing and must not
    // cause the array to be written.
    if (count >= 4) b.array1Set = true;
}

// Applies one property record. The cases decode records whose values go into fields or array
// elements; the rest are kept whole if they have a slot. Records come in list order, so a later
// one replaces an earlier one with the same target. Only an oversized text or a failed allocation
// is an error.
Status applyRecord(Build &b, const kvParseRecordView &r) {
    const PropertyPlace place = placeOf(r.id);
    const uint32_t k = place.element;
    switch (r.id) {
    // The entire payload is text here, with no character code in front.
    case PROP_TEXT_1: return putUserComment(b, nullptr, 0, r.payload, r.length);
    case PROP_TEXT_11: {
        if (!r.holds(0, 12)) return Code::OK;
        // Layout: eight bytes of character code, a u32 text length, then the text from byte 12.
        // The check above makes length - 12 non-negative, and the minimum keeps a stated length
        // from reading past the record.
        const uint32_t n = std::min(r.u32(8), r.length - 12);
        const auto codeLength =
            static_cast<uint32_t>(strnlen(reinterpret_cast<const char *>(r.payload), 8));
        return putUserComment(b, r.payload, codeLength, r.payload + 12, n);
    }
    case PROP_MN1_5:
    case PROP_MN4_7:
    case PROP_MN1_26:
        if (r.holds(0, 4)) {
            // Two consecutive values fill the element of the property's place and the one after
            // it.
            setElement(b, place, k, r.u16(0));
            setElement(b, place, k + 1, r.u16(2));
        }
        return Code::OK;
    case PROP_MN0005:
        if (r.holds(0, sizeof b.tag5)) {
            std::memcpy(b.tag5, r.payload, sizeof b.tag5);
            b.tag5Given = true;
        }
        return Code::OK;
    case PROP_MN0002:
        if (r.holds(0, sizeof b.tag2)) {
            std::memcpy(b.tag2, r.payload, sizeof b.tag2);
            b.tag2Given = true;
        }
        return Code::OK;
    // Only the view is kept. The bytes are copied in kvParseBuildExifApp1 after the writer has
    // reserved room for them.
    case PROP_THUMBNAIL_JPEG: b.thumbnail = Payload{r.payload, r.length}; return Code::OK;
    case PROP_ORIENTATION: {
        // Any other angle keeps the orientation.
        if (!r.holds(0, 6)) return Code::OK;
        if (const uint16_t orientation = kvParseExifOrientation(r.i32(0), r.u16(4) != 0))
            b.orientation = orientation;
        return Code::OK;
    }
    case PROP_FOCAL:
        // Three rationals of eight bytes each, for focal length and focal plane x and y, followed
        // by the u16 unit at byte 24.
        if (r.holds(0, 26)) {
            b.focalLength.set(r.u32(0), r.u32(4));
            b.focalPlaneX.set(r.u32(8), r.u32(12));
            b.focalPlaneY.set(r.u32(16), r.u32(20));
            b.focalPlaneUnit = r.u16(24);
            b.focalGiven = true;
        }
        return Code::OK;
    case PROP_MN1_10: setCountedValues(b, r, k, 8); return Code::OK;
    case PROP_ISO:
        if (r.holds(0, 2)) {
            // The plain speed goes into the Exif entry, while the note array receives the code
            // converted from it.
            b.iso = r.u16(0);
            b.isoKnown = true;
            setElement(b, place, k, kvParseIsoCodeFromSpeed(b.iso));
        }
        return Code::OK;
    case PROP_MN000C:
        if (r.holds(0, 4)) {
            b.tag0C = r.u32(0);
            b.tag0CGiven = true;
        }
        return Code::OK;
    case PROP_MN1_3:
    case PROP_MN1_4:
    case PROP_MN4_14:
    case PROP_MN4_24:
    case PROP_MN1_7:
    case PROP_MN1_20:
    case PROP_MN1_29:
    case PROP_MN1_18:
    case PROP_MN1_40:
    case PROP_MN1_42: setFromU16(b, r); return Code::OK;
    case PROP_MN1_23:
        if (r.holds(0, 6)) {
            setElement(b, place, k, r.u16(0));
            setElement(b, place, k + 1, r.u16(2));
            setElement(b, place, k + 2, r.u16(4));
            // A third value other than 32 asks for the focal length in tag 2 to be rescaled
            // against array 1 element 25.
            if (r.u16(4) != 32) b.focalRescale = true;
        }
        return Code::OK;
    case PROP_MN4_16:
        if (r.holds(0, 6)) {
            // The float starts at byte 2, directly after the u16, and so is not aligned within the
            // payload.
            const double f = r.f32(2);
            setElement(b, place, k, r.u16(0));
            setElement(b, place, k + 1, kvParseRoundLow16(f * 32.0));
            // Added to the numerator only when a bias is already known, which makes the order
            // matter: applyExposure runs before the records. Unsigned addition works for signed
            // numerators too, as -3 plus 2 gives the bits of -1.
            if (b.exposureBias.known)
                b.exposureBias.words[0] += static_cast<uint32_t>(kvParseRoundI32(f * 6.0));
        }
        return Code::OK;
    case PROP_MN4_15:
        if (r.holds(0, 4)) setElement(b, place, k, kvParseRoundLow16(double{r.f32(0)} * 32.0));
        return Code::OK;
    case PROP_MN1_32: setCountedValues(b, r, k, 6); return Code::OK;
    case PROP_EXPOSURE_TIME:
    case PROP_FNUMBER:
    case PROP_SHUTTER_SPEED:
    case PROP_APERTURE:
    case PROP_EXPOSURE_BIAS: {
        if (!r.holds(0, 8)) return Code::OK;
        // The order must match the consecutive ids from PROP_EXPOSURE_TIME to PROP_EXPOSURE_BIAS,
        // because the id difference is the index. Inserting an id between them would need a change
        // here.
        Rational *target[] = {&b.exposureTime, &b.fNumber, &b.shutterSpeed, &b.aperture,
                              &b.exposureBias};
        // Replaces the rational derived from the exposure information but leaves the note array
        // elements as applyExposure set them.
        target[r.id - PROP_EXPOSURE_TIME]->set(r.u32(0), r.u32(4));
        return Code::OK;
    }
    case PROP_FLASH:
        if (r.holds(0, 2)) {
            b.flash = r.u16(0);
            b.flashKnown = true;
        }
        return Code::OK;
    case PROP_EXIF_VERSION:
        // A record shorter than four bytes replaces only the leading digits, so "02" over the
        // default gives "0200".
        std::memcpy(b.exifVersion, r.payload, std::min<uint32_t>(r.length, 4));
        return Code::OK;
    case PROP_COLOR_SPACE:
        if (r.holds(0, 2)) {
            b.colorSpace = r.u16(0);
            b.colorSpaceGiven = true;
        }
        return Code::OK;
    case PROP_MAKE: {
        if (!r.holds(0, 4)) return Code::OK;
        // The length word at 0 counts the text after it and is limited to what the record holds.
        const uint32_t m = std::min(r.u32(0), r.length - 4);
        // Refuses a text that could not fit a segment before memory is taken for it.
        if (m > kvlApp1MaxPayload) return Code::BAD_REQUEST;
        if (!replaceBlock(&b.make, m)) return Code::NO_MEMORY;
        // The block size later becomes the entry's count, so the text is written with exactly the
        // bytes given, and a NUL only if the record has one.
        if (m != 0) std::memcpy(b.make, r.payload + 4, m);
        return Code::OK;
    }
    default: break;
    }
    // Everything not decoded above. Properties without a slot are ignored, so a list may carry
    // records that this block has no use for.
    const Whole slot = wholeSlot(r.id);
    if (slot == W_NONE) return Code::OK;
    // The first value of PROP_MN4003 must be set for it to count.
    if (slot == W_4003 && (!r.holds(0, 2) || r.u16(0) == 0)) return Code::OK;
    // The last record for a slot wins. Nothing is copied, and the type comes from kWholeTags
    // rather than from the record.
    b.whole[slot] = Payload{r.payload, r.length};
    return Code::OK;
}

// u16 element 10 of a maker-note record; 0 when it is shorter than 22 bytes.
uint16_t element10(const Payload &p) {
    // Element 10 occupies bytes 20 and 21, hence the 22. Returning 0 makes a missing record and a
    // short one look the same to finish.
    if (!p.given() || p.length < 22) return 0;
    uint16_t v;
    std::memcpy(&v, p.data + 20, 2);
    return v;
}

// Completes the values that depend on several records, so it must run after the last one. The
// rescale comes before the focal values that use its result, and tag 0xB4 is set after every step
// that can change the colour space.
Status finish(Build &b, bool reduced, bool footer) {
    // a. Focal rescale of maker-note tag 2.
    if (b.focalRescale && b.tag2Given)
        b.tag2[1] = kvParseRescaleFocal(b.tag2[1], b.array1.values[25]);
    // b. Colour space from the maker's records.
    const uint16_t b1 = element10(b.whole[W_00B1]);
    // A nonzero element 10 of record 0xB1 settles the matter, even when it is not 4. Record 0xA0
    // is consulted only when 0xB1 gives 0.
    if (b1 != 0) {
        if (b1 == 4) b.colorSpace = kAdobeRgb;
    } else if (element10(b.whole[W_00A0]) == 4) {
        b.colorSpace = kAdobeRgb;
    }
    // c, d. Default user comment and Make.
    if (b.userComment == nullptr && !replaceBlock(&b.userComment, kUserCommentMinimum))
        return Code::NO_MEMORY;
    // Only a missing Make gets the default.
    if (b.make == nullptr) {
        if (!replaceBlock(&b.make, sizeof kDefaultMake)) return Code::NO_MEMORY;
        std::memcpy(b.make, kDefaultMake, sizeof kDefaultMake);
    }
    // e. Focal values from maker-note tag 2.
    if (b.tag2Given && !b.focalGiven) {
        // Focal length is tag 2 element 1 over array 1 element 25, the number of units per
        // millimetre. This works in the plain form too, since that form only keeps the array from
        // being written and does not clear it.
        b.focalLength.set(b.tag2[1], b.array1.values[25]);
        // The divisor acts as a sensor width in 1/1024 inch: 6000 pixels over a value of 1024, one
        // inch, give 6144000/1024 = 6000 pixels per inch. The unit below is therefore 2, inches.
        b.focalPlaneX.set(uint32_t{b.width} * 1024, b.tag2[2]);
        b.focalPlaneY.set(uint32_t{b.height} * 1024, b.tag2[3]);
        b.focalPlaneUnit = 2;
    }
    // f. Exif version.
    if (std::memcmp(b.exifVersion, "0200", 4) == 0 || std::memcmp(b.exifVersion, "0210", 4) == 0)
        std::memcpy(b.exifVersion, !reduced || b.width > b.height ? "0210" : "0200", 4);
    else
        std::memcpy(b.exifVersion, "0221", 4);
    // g. The plain form writes neither array.
    if (reduced) b.array1Set = b.array4Set = false;
    // h. Colour space from maker-note tag 0xB4.
    const Payload &b4 = b.whole[W_00B4];
    // An explicit colour space record takes precedence over this one. Otherwise any value but 1
    // means Adobe RGB; a value of 1 does not undo what the earlier records decided.
    if (b4.given() && b4.length >= 2 && !b.colorSpaceGiven) {
        uint16_t v;
        std::memcpy(&v, b4.data, 2);
        if (v != 1) b.colorSpace = kAdobeRgb;
    }
    // i. Footer.
    if (footer) std::memcpy(b.footer, "II\x2A\x00", 4);
    // Written in place of the supplied 0xB4 record, so that the tag agrees with the colour space
    // entry of the block.
    b.tagB4 = b.colorSpace == kAdobeRgb ? 2 : 1;
    // Copies for the interoperability directory, which is written only for Adobe RGB images.
    b.relatedWidth = b.width;
    b.relatedHeight = b.height;
    return Code::OK;
}

// The build list, in the order of the block's tables.
class RequestList {
public:
    // The flag is fixed for the life of the list, so the final colour space must be known before
    // the list is created.
    explicit RequestList(bool adobeRgb) : adobeRgb_(adobeRgb) {}

    // An entry that is written, or (written false) a request the writer
    // passes over.
    void value(uint16_t tag, uint16_t type, const void *dest, uint32_t size, bool written = true) {
        // An unwritten entry still takes a place in the list, as a request without tag or
        // destination. The const_cast is needed because the same request type also serves reading,
        // where the destination is filled; here it is a source.
        push(written ? kvParseExifRequest(EXIF_REQ_VALUE, tag, type, const_cast<void *>(dest), size)
                     : kvParseExifRequest(EXIF_REQ_VALUE));
    }
    void rational(uint16_t tag, uint16_t type, const Rational &r) {
        value(tag, type, r.words, 8, r.known);
    }
    void whole(uint16_t tag, uint16_t type, const Payload &p) {
        value(tag, type, p.data, p.length, p.given());
    }
    // A whole record of the build under its slot's tag and type.
    void whole(const Build &b, Whole w) {
        // Tag and type come from the slot's row, so they are stated once for the whole build.
        whole(kWholeTags[w].tag, kWholeTags[w].type, b.whole[w]);
    }
    // Entries written only for Adobe RGB images; otherwise of the ignored kind.
    void colour(kvlExifRequest r) {
        // The request is replaced rather than dropped. Directory entry and leave requests must
        // both go through here, or the nesting would no longer match for other images.
        if (!adobeRgb_) r = kvParseExifRequest(EXIF_REQ_IGNORED);
        push(r);
    }
    void colourValue(uint16_t tag, uint16_t type, const void *dest, uint32_t size) {
        colour(kvParseExifRequest(EXIF_REQ_VALUE, tag, type, const_cast<void *>(dest), size));
    }
    // Returns the index so that a request can be found again after the writer has changed it. The
    // capacity is not checked here.
    size_t push(const kvlExifRequest &r) {
        items_[count_] = r;
        return count_++;
    }
    kvlExifRequest *data() { return items_; }
    kvlExifRequest &operator[](size_t i) { return items_[i]; }

private:
    // The longest list, with a thumbnail, has 96 requests, and the one without has 89. Unwritten
    // entries count as well, so an addition to buildList must be weighed against this number.
    static constexpr size_t kCapacity = 97;
    kvlExifRequest items_[kCapacity] = {};
    size_t count_ = 0;
    bool adobeRgb_;
};

// Returns the index of the thumbnail's LOCATE request (0 without one).
size_t buildList(Build &b, bool footer, RequestList &list) {
    // IFD0
    list.value(kvlTagMake, tiff::Ascii, b.make, kvlBlockSize(b.make));
    list.value(kvlTagModel, tiff::Ascii, b.model, sizeof b.model);
    list.value(274, tiff::Short, &b.orientation, 2);
    list.rational(282, tiff::Rational, b.xResolution);
    list.rational(283, tiff::Rational, b.yResolution);
    list.value(296, tiff::Short, &b.resolutionUnit, 2);
    list.value(306, tiff::Ascii, b.date, sizeof b.date);
    list.colourValue(318, tiff::Rational, kWhitePoint, sizeof kWhitePoint);
    list.colourValue(319, tiff::Rational, kPrimaries, sizeof kPrimaries);
    list.colourValue(529, tiff::Rational, kYCbCrCoefficients, sizeof kYCbCrCoefficients);
    list.value(531, tiff::Short, &b.ycbcrPositioning, 2);
    // The requests that follow belong to the Exif directory until the matching LEAVE.
    list.push(kvParseExifRequest(EXIF_REQ_ENTER, kvlTagExifIfd, tiff::Long, nullptr, 1));
    // Exif IFD
    list.rational(33434, tiff::Rational, b.exposureTime);
    list.rational(33437, tiff::Rational, b.fNumber);
    list.value(34855, tiff::Short, &b.iso, 2, b.isoKnown);
    list.value(36864, tiff::Undefined, b.exifVersion, 4);
    list.value(36867, tiff::Ascii, b.date, sizeof b.date);
    list.value(36868, tiff::Ascii, b.date, sizeof b.date);
    list.value(37121, tiff::Undefined, b.components, 4);
    list.rational(37377, tiff::SRational, b.shutterSpeed);
    list.rational(37378, tiff::Rational, b.aperture);
    list.rational(37380, tiff::SRational, b.exposureBias);
    list.value(37385, tiff::Short, &b.flash, 2, b.flashKnown);
    list.rational(37386, tiff::Rational, b.focalLength);
    // The maker note: size 0 makes the writer put its byte length into the count.
    list.push(kvParseExifRequest(EXIF_REQ_ENTER, kvlTagMakerNote, tiff::Undefined, nullptr, 0));
    // Each array is written as one entry covering the complete structure, and only if something
    // set one of its values.
    list.value(0x0001, tiff::Short, &b.array1, sizeof b.array1, b.array1Set);
    list.value(0x0002, tiff::Short, b.tag2, sizeof b.tag2, b.tag2Given);
    list.value(0x0004, tiff::Short, &b.array4, sizeof b.array4, b.array4Set);
    // Twelve bytes under type Short make six values, although the field is kept as bytes.
    list.value(0x0005, tiff::Short, b.tag5, sizeof b.tag5, b.tag5Given);
    list.value(0x0006, tiff::Ascii, b.tag6, sizeof b.tag6);
    list.value(0x0007, tiff::Ascii, b.tag7, sizeof b.tag7);
    list.value(0x0008, tiff::Long, &b.tag8, 4);
    list.value(0x0009, tiff::Ascii, b.tag9, sizeof b.tag9);
    list.value(0x000C, tiff::Long, &b.tag0C, 4, b.tag0CGiven);
    list.whole(b, W_000F);
    list.whole(b, W_0010);
    list.whole(b, W_0012);
    list.whole(b, W_0013);
    list.whole(b, W_0015);
    list.whole(b, W_0016);
    list.value(0x0019, tiff::Short, &b.tag19, 2);
    list.whole(b, W_0080);
    list.whole(b, W_0081);
    list.whole(b, W_0090);
    list.whole(b, W_0091);
    list.whole(b, W_0092);
    list.whole(b, W_0093);
    list.whole(b, W_0094);
    for (Whole w : {W_00A0, W_00A1, W_00A2, W_00A3, W_00A4}) list.whole(b, w);
    for (Whole w : {W_00B0, W_00B1, W_00B2, W_00B3}) list.whole(b, w);
    list.whole(b, W_00AA);
    list.whole(b, W_00AE);
    // Uses the derived value rather than the record in slot W_00B4, which only finish reads.
    list.value(0x00B4, tiff::Short, &b.tagB4, 2);
    list.whole(b, W_00B5);
    list.whole(b, W_00E0);
    for (Whole w : {W_4001, W_4002, W_4003, W_4004}) list.whole(b, w);
    // With a footer the LEAVE request also carries the eight footer bytes; without one it is bare.
    list.push(footer ? kvParseExifRequest(EXIF_REQ_LEAVE, 0, 0, b.footer, sizeof b.footer)
                     : kvParseExifRequest(EXIF_REQ_LEAVE));
    // The count is the block's size, so padding and the unused part of the minimum size are
    // written too.
    list.value(37510, tiff::Undefined, b.userComment, kvlBlockSize(b.userComment));
    list.value(40960, tiff::Undefined, kVersion0100, 4);
    list.value(40961, tiff::Short, &b.colorSpace, 2);
    list.value(40962, tiff::Short, &b.width, 2);
    list.value(40963, tiff::Short, &b.height, 2);
    // Opens the interoperability directory, which for other images is ignored together with its
    // entries and its LEAVE.
    list.colour(kvParseExifRequest(EXIF_REQ_ENTER, 40965, tiff::Long, nullptr, 1));
    list.colourValue(1, tiff::Ascii, kInteropIndex, 4);
    list.colourValue(2, tiff::Undefined, kVersion0100, 4);
    list.colourValue(4097, tiff::Short, &b.relatedWidth, 2);
    list.colourValue(4098, tiff::Short, &b.relatedHeight, 2);
    list.colour(kvParseExifRequest(EXIF_REQ_LEAVE));
    list.rational(41486, tiff::Rational, b.focalPlaneX);
    list.rational(41487, tiff::Rational, b.focalPlaneY);
    // The unit follows the x resolution, because both places that set one set the other as well.
    list.value(41488, tiff::Short, &b.focalPlaneUnit, 2, b.focalPlaneX.known);
    list.whole(b, W_CUSTOM_RENDERED);
    list.whole(b, W_EXPOSURE_MODE);
    list.whole(b, W_WHITE_BALANCE);
    list.whole(b, W_DIGITAL_ZOOM);
    list.whole(b, W_SCENE_CAPTURE);
    list.colourValue(42240, tiff::Rational, kGamma, sizeof kGamma);
    list.push(kvParseExifRequest(EXIF_REQ_LEAVE));
    // A thumbnail record of length zero counts as none. Index 0 can stand for "no thumbnail"
    // because that place is always taken by the Make entry.
    if (b.thumbnail.length == 0) {
        list.push(kvParseExifRequest(EXIF_REQ_END));
        return 0;
    }
    // IFD1 with an area reserved for the thumbnail.
    static const uint16_t kJpegCompression = 6;
    list.push(kvParseExifRequest(EXIF_REQ_NEXT_IFD));
    // The value has static storage because its address is read only after this function has
    // returned.
    list.value(kvlTagCompression, tiff::Short, &kJpegCompression, 2);
    list.rational(282, tiff::Rational, b.xResolution);
    list.rational(283, tiff::Rational, b.yResolution);
    list.value(296, tiff::Short, &b.resolutionUnit, 2);
    kvlExifRequest locate = kvParseExifRequest(EXIF_REQ_LOCATE, 513, tiff::Long, nullptr, 1);
    // On the way in, dest carries the number of bytes to reserve. After the build it holds the
    // offset of the reserved area from the TIFF header, which is why the caller needs this
    // request's index.
    locate.dest = b.thumbnail.length;
    const size_t at = list.push(locate);
    list.value(514, tiff::Long, &b.thumbnail.length, 4);
    list.push(kvParseExifRequest(EXIF_REQ_END));
    return at;
}

} // namespace

// Maps a rotation and a mirror flag to the Exif orientation values 1 to 8: 90 degrees gives 6, or
// 7 when mirrored. Only these four angles are known; 360 or -90 gives 0, which is no valid
// orientation and tells the caller to keep its own.
uint16_t kvParseExifOrientation(int32_t degrees, bool mirrored) {
    switch (degrees) {
    case 0: return mirrored ? 2 : 1;
    case 90: return mirrored ? 7 : 6;
    case 180: return mirrored ? 4 : 3;
    case 270: return mirrored ? 5 : 8;
    default: return 0;
    }
}

// Gathers values from the weakest source to the strongest: defaults, then the descriptions, then
// the property records, which can replace them. Each of the three descriptions may be null. After
// finish the request list is built and the writer produces the block, and the thumbnail is copied
// in last.
Status kvParseBuildExifApp1(const PixmapInfo *image, const kvlCaptureInfo *capture,
                            const kvlExposureInfo *exposure, kvlPropertyRecord *const *list,
                            kvlExifBuffer *out, const ExifApp1Options &options) {
    if (out == nullptr) return Code::BAD_REQUEST;
    Build b;
    // The plain form keeps the field empty, and its entry is still written.
    if (!options.reduced) putText(b.tag7, kTextSize, kFirmware, kTextSize);

    if (exposure != nullptr) {
        const uint8_t mode = exposure->modeFlag;
        // 0xFF means not given. Mode 1 is stored as 1 and mode 0 as 2; any other value leaves the
        // element at its initial value but still has the array written.
        if (mode != 0xFF) {
            if (mode == 1 || mode == 0) b.array1.values[1] = mode == 1 ? 1 : 2;
            b.array1Set = true;
        }
        const uint16_t timer = exposure->timerValue;
        // Stored in hundreds, with the remainder dropped: 1050 becomes 10. 0xFFFF stands for no
        // timer value.
        if (timer != 0xFFFF) b.set1(2, static_cast<uint16_t>(timer / 100));
    }
    // A file type of 0 is treated like a missing description: the resolution stays at 180 and
    // width and height at 0.
    if (image != nullptr && image->fileType != 0) {
        putText(b.model, kTextSize, image->model, kTextSize - 1);
        b.xResolution.set(image->xResolution, 1);
        b.yResolution.set(image->yResolution, 1);
        b.width = image->width;
        b.height = image->height;
    }
    if (capture != nullptr) {
        putText(b.tag6, kTextSize, capture->imageType, kTextSize - 1);
        // Shifts the capture time to local time before it becomes text, as the Exif date entries
        // written here carry no zone. The sum is made in 64 bits so that the offset cannot
        // overflow it.
        const int64_t t = int64_t{capture->captureTime} + kvParseLocalZoneOffset();
        kvParseExifDateText(t, b.date);
        b.tag8 = capture->fileNumber;
        // A fixed 32 bytes are copied whatever the length of the name, so ownerName must be at
        // least that large.
        std::memcpy(b.tag9, capture->ownerName, kTextSize);
    }
    // Must come before the records: their rationals replace the ones set here, and PROP_MN4_16
    // adds to the bias only when it is already known.
    if (exposure != nullptr) applyExposure(b, *exposure);

    Status status;
    // The callback has no way to end the walk, so after the first failure the remaining records
    // are passed over and that first status is kept.
    kvParseForEachRecord(list, [&](const kvParseRecordView &r) {
        if (status.ok()) status = applyRecord(b, r);
    });
    if (status.ok()) status = finish(b, options.reduced, options.makerNoteFooter);
    if (!status.ok()) return status;

    // Created after finish, when the colour space can no longer change.
    RequestList requests(b.colorSpace == kAdobeRgb);
    const size_t locate = buildList(b, options.makerNoteFooter, requests);
    // Up to here a failure leaves out untouched. The clearing does not release an earlier block,
    // so the caller must free a used buffer before passing it again.
    std::memset(out, 0, sizeof *out);
    status = kvParseBuildExifBlock(requests.data(), out, options.identifier, options.order);
    if (!status.ok()) return status;
    // The APP1 segment's length field counts the payload and itself.
    if (uint64_t{out->tiffSize} + 6 > kvlApp1MaxPayload) {
        // The block is complete but too long for its segment. It is released here because the
        // caller receives only the error.
        freeExifBuffer(out);
        return Code::BAD_REQUEST;
    }
    // The list reserved the room but did not hold the JPEG bytes, so they are copied now, after
    // the size check. The writer has replaced dest with the offset of that area.
    if (locate != 0)
        std::memcpy(out->tiffHeader + requests[locate].dest, b.thumbnail.data, b.thumbnail.length);
    return Code::OK;
}

// Obtains the maker note by building a complete Exif block, locating the note in it and copying it
// out. Block, size and offset of out are written only on success.
Status buildMakerNote(const PixmapInfo *image, const kvlCaptureInfo *capture,
                      const kvlExposureInfo *exposure, kvlPropertyRecord *const *list,
                      kvlMakerNoteBuffer *out) {
    kvlExifBuffer exif{};
    ExifApp1Options options;
    // The caller chooses the byte order through bigEndian, so out is an input here and that field
    // must be set beforehand.
    options.order = byteOrderOf(out->bigEndian != 0);
    Status status = kvParseBuildExifApp1(image, capture, exposure, list, &exif, options);
    if (!status.ok()) return status;

    char make[64] = {};
    // The code below refers to entries 0 and 2 by position, so the order of this list must be
    // kept. The note is located rather than read, which yields its offset and size.
    kvlExifRequest walk[] = {
        kvParseExifRequest(EXIF_REQ_VALUE, kvlTagMake, tiff::Ascii, make, sizeof make),
        kvParseExifRequest(EXIF_REQ_ENTER, kvlTagExifIfd),
        kvParseExifRequest(EXIF_REQ_LOCATE, kvlTagMakerNote), kvParseExifRequest(EXIF_REQ_LEAVE),
        kvParseExifRequest(EXIF_REQ_END)};
    status = walkExif(&exif, walk);
    const kvlExifRequest &note = walk[2];
    if (status.ok() && (walk[0].found == 0 || note.found == 0)) {
        // The block was built with both; not finding them is a failure, not
        // an empty success.
        status = Code::PROPERTIES_UNAVAILABLE;
    } else if (status.ok() && !kvParseIsTavexMake(make, sizeof make)) {
        // Reached when a PROP_MAKE record put another maker's name into the block.
        status = Code::NOT_SUPPORTED;
    } else if (status.ok()) {
        // Checked before the block exists, so that no failure leaves one behind.
        const ByteView value =
            kvParseTiffView(&exif).sub(static_cast<uint32_t>(note.dest), note.size);
        // Allocated only if the located range lies within the built block.
        void *block = value.present() ? kvlAlloc(value.size()) : nullptr;
        if (!value.present()) {
            status = Code::PROPERTIES_MISMATCH;
        } else if (block == nullptr) {
            status = Code::NO_MEMORY;
        } else {
            value.copyTo(0, block, value.size());
            out->block = block;
            out->size = value.size();
            // The copy loses its surroundings, so the position the note had relative to the TIFF
            // header is passed along with it.
            out->offset = static_cast<uint32_t>(note.dest);
        }
    } else if (status == Code::NOT_THIS_FORMAT) {
        // A built block without a start directory answers the bare number.
        status = Status::unmapped(status.code());
    }
    // Common to all outcomes after a successful build. The note has its own copy by now, so
    // nothing in out refers to this block.
    freeExifBuffer(&exif);
    return status;
}

} // namespace kv::parse

using namespace kv::parse;

namespace {

// The Exif block of a converted image, inside the library's guard.
kvlResult buildExifApp1(const PixmapInfo *image, const kvlCaptureInfo *capture,
                        const kvlExposureInfo *exposure, kvlPropertyRecord *const *list,
                        kvlExifBuffer *out, const ExifApp1Options &options) {
    // The builder's status is converted inside the guard, so the four exports that build go
    // through one same route to a library result.
    return guardedExport([&] {
        return toLibraryResult(kvParseBuildExifApp1(image, capture, exposure, list, out, options));
    });
}

} // namespace

extern "C" KVL_EXPORT kvlResult KVL_STDCALL kvParseCreateExifPropBuffer(
    const PixmapInfo *image, const kvlCaptureInfo *capture, const kvlExposureInfo *exposure,
    kvlPropertyRecord *const *list, kvlExifBuffer *out) {
    ExifApp1Options options;
    // The plain form: neither note array is written, the firmware text stays empty, and a "0200"
    // or "0210" version depends on whether the image is wider than high.
    options.reduced = true;
    options.makerNoteFooter = true;
    return buildExifApp1(image, capture, exposure, list, out, options);
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL kvParseCreateExifPropBufferEx(
    const PixmapInfo *image, const kvlCaptureInfo *capture, const kvlExposureInfo *exposure,
    kvlPropertyRecord *const *list, kvlExifBuffer *out) {
    ExifApp1Options options;
    // The full form: both note arrays can be written, as well as the firmware text, with the
    // footer after the note.
    options.makerNoteFooter = true;
    return buildExifApp1(image, capture, exposure, list, out, options);
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL kvParseCreateLossLessPropBuffer(
    const PixmapInfo *image, const kvlCaptureInfo *capture, const kvlExposureInfo *exposure,
    kvlPropertyRecord *const *list, kvlExifBuffer *out) {
    ExifApp1Options options;
    // Same contents as the extended export; only the identifier of the block differs.
    options.identifier = ExifIdentifier::Ruza;
    options.makerNoteFooter = true;
    return buildExifApp1(image, capture, exposure, list, out, options);
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL kvParseCreateMakerNote(const PixmapInfo *image,
                                                                   const kvlCaptureInfo *capture,
                                                                   const kvlExposureInfo *exposure,
                                                                   kvlPropertyRecord *const *list,
                                                                   kvlMakerNoteBuffer *out) {
    // Checked here because buildMakerNote reads the byte order from out before anything else looks
    // at it.
    if (out == nullptr) return kvParseResult(INVALID_PARAMETER);
    return guardedExport(
        [&] { return toLibraryResult(buildMakerNote(image, capture, exposure, list, out)); });
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL kvParseFreeMakerNoteBuffer(kvlMakerNoteBuffer *buffer) {
    if (buffer == nullptr) return 0;
    if (buffer->block != nullptr) kvlFree(buffer->block);
    // Clearing the pointer makes a second call on the same buffer harmless. It also resets
    // bigEndian, so the caller must choose the byte order again before reusing the buffer.
    std::memset(buffer, 0, sizeof *buffer);
    return 0;
}
