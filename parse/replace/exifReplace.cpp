/*
 * Rewrites property, description, capture and exposure values into Exif tags that already exist,
 * keeping every value at its stored size and place. A fixed table of requests is walked first,
 * which leaves each request with the address, size and file offset of its value. The setters then
 * go through spans over those values, and a span raises a changed flag for its slot when it
 * writes. In memory mode the edits land directly in the caller's block, while in stream mode they
 * land in private buffers that writeBack sends to the file. The order is therefore locate, apply,
 * optionally setTrailerOffset, then writeBack. Within apply, property records come before the
 * exposure values, because the flags they leave decide which exposure values may still be written.
 */
#include "replace/exifReplace.h"

#include "exif/exifEntryPoints.h"
#include "exif/exifTime.h"
#include "exif/tiffTags.h"
#include "output/exifApp1.h"
#include "probe/containerProbe.h"
#include "props/isoSpeed.h"
#include "props/propertyCatalogue.h"
#include "props/propertyValues.h"
#include "props/recordList.h"
#include "replace/makerArrays.h"
#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"
#include "trailer/optionalData.h"

#include <cstring>
#include <optional>

namespace kv::parse {

namespace {

// ---------------------------------------------------------------------------
// The request lists. Value requests name the tag and the TIFF type they
// accept; `buffer` is what stream mode reads of the value (0: the whole value
// in a block of the walker's).

struct RequestShape {
    // One of the EXIF_REQ_ kinds; rows that are not Value requests carry type 0 and buffer 0.
    uint16_t kind;
    uint16_t tag;
    uint16_t type;
    // Counted into the block that prepareBuffers allocates and then handed out from it, so a row's
    // size needs changing in this one place. A value of 92, as for maker-note tag 1, makes room
    // for 46 u16 elements.
    uint32_t buffer;
};

// Row order in the lists matters. Rows between Enter and Leave are looked up in the sub-directory,
// and rows after Next in the following IFD. That is why tags 282 and 283 appear twice in the main
// list: M_XRES and M_YRES belong to the first directory, M_XRES1 and M_YRES1 to the one after it.
constexpr uint16_t Value = EXIF_REQ_VALUE, Locate = EXIF_REQ_LOCATE, Enter = EXIF_REQ_ENTER,
                   Leave = EXIF_REQ_LEAVE, Next = EXIF_REQ_NEXT_IFD, End = EXIF_REQ_END;

// The main list, in list order: X(name, kind, tag, type, buffer).
#define KV_PARSE_EXIF_REWRITE_MAIN(X)                                                              \
    X(M_MAKE, Value, 271, tiff::Ascii, 0)                                                          \
    X(M_MODEL, Value, 272, tiff::Ascii, 0)                                                         \
    X(M_ORIENTATION, Value, 274, tiff::Short, 2)                                                   \
    X(M_XRES, Value, 282, tiff::Rational, 8)                                                       \
    X(M_YRES, Value, 283, tiff::Rational, 8)                                                       \
    X(M_DATETIME, Value, 306, tiff::Ascii, 20)                                                     \
    X(M_WIDTH_S, Value, 256, tiff::Short, 4)                                                       \
    X(M_LENGTH_S, Value, 257, tiff::Short, 4)                                                      \
    X(M_WIDTH_L, Value, 256, tiff::Long, 4)                                                        \
    X(M_LENGTH_L, Value, 257, tiff::Long, 4)                                                       \
    X(M_ENTER_EXIF, Enter, kvlTagExifIfd, 0, 0)                                                    \
    X(M_EXPOSURE_TIME, Value, 33434, tiff::Rational, 8)                                            \
    X(M_FNUMBER, Value, 33437, tiff::Rational, 8)                                                  \
    X(M_ISO, Value, 34855, tiff::Short, 2)                                                         \
    X(M_DATE_ORIGINAL, Value, 36867, tiff::Ascii, 20)                                              \
    X(M_DATE_DIGITIZED, Value, 36868, tiff::Ascii, 20)                                             \
    X(M_SHUTTER, Value, 37377, tiff::SRational, 8)                                                 \
    X(M_APERTURE, Value, 37378, tiff::Rational, 8)                                                 \
    X(M_BIAS, Value, 37380, tiff::SRational, 8)                                                    \
    X(M_FLASH, Value, 37385, tiff::Short, 2)                                                       \
    X(M_USER_COMMENT, Value, 37510, tiff::Undefined, 0)                                            \
    X(M_PIXEL_X_S, Value, 40962, tiff::Short, 4)                                                   \
    X(M_PIXEL_Y_S, Value, 40963, tiff::Short, 4)                                                   \
    X(M_PIXEL_X_L, Value, 40962, tiff::Long, 0)                                                    \
    X(M_PIXEL_Y_L, Value, 40963, tiff::Long, 0)                                                    \
    X(M_FOCAL_LENGTH, Value, 37386, tiff::Rational, 8)                                             \
    X(M_FOCAL_XRES, Value, 41486, tiff::Rational, 8)                                               \
    X(M_FOCAL_YRES, Value, 41487, tiff::Rational, 8)                                               \
    X(M_FOCAL_UNIT, Value, 41488, tiff::Short, 2)                                                  \
    X(M_COMPRESSED_BPP, Value, 37122, tiff::Rational, 8)                                           \
    X(M_EXIF_VERSION, Value, 36864, tiff::Ascii, 4)                                                \
    X(M_CUSTOM_RENDERED, Value, 41985, tiff::Short, 2)                                             \
    X(M_EXPOSURE_MODE, Value, 41986, tiff::Short, 2)                                               \
    X(M_WHITE_BALANCE, Value, 41987, tiff::Short, 2)                                               \
    X(M_DIGITAL_ZOOM, Value, 41988, tiff::Rational, 8)                                             \
    X(M_SCENE_CAPTURE, Value, 41990, tiff::Short, 2)                                               \
    X(M_COLOR_SPACE, Value, 40961, tiff::Short, 2)                                                 \
    X(M_MAKER_NOTE, Locate, kvlTagMakerNote, 0, 0)                                                 \
    X(M_ENTER_INTEROP, Enter, 40965, 0, 0)                                                         \
    X(M_RELATED_WIDTH, Value, 4097, tiff::Short, 2)                                                \
    X(M_RELATED_LENGTH, Value, 4098, tiff::Short, 2)                                               \
    X(M_LEAVE_INTEROP, Leave, 0, 0, 0)                                                             \
    X(M_LEAVE_EXIF, Leave, 0, 0, 0)                                                                \
    X(M_NEXT_IFD, Next, 0, 0, 0)                                                                   \
    X(M_XRES1, Value, 282, tiff::Rational, 8)                                                      \
    X(M_YRES1, Value, 283, tiff::Rational, 8)                                                      \
    X(M_END, End, 0, 0, 0)

// The maker-note list, in list order, named by maker-note tag.
#define KV_PARSE_EXIF_REWRITE_NOTE(X)                                                              \
    X(N_1, Value, 1, tiff::Short, 92)                                                              \
    X(N_2, Value, 2, tiff::Short, 8)                                                               \
    X(N_3, Value, 3, tiff::Short, 8)                                                               \
    X(N_4, Value, 4, tiff::Short, 66)                                                              \
    X(N_5, Value, 5, tiff::Short, 12)                                                              \
    X(N_6, Value, 6, tiff::Ascii, 0)                                                               \
    X(N_7, Value, 7, tiff::Ascii, 0)                                                               \
    X(N_8, Value, 8, tiff::Long, 4)                                                                \
    X(N_9, Value, 9, tiff::Ascii, 0)                                                               \
    X(N_12, Value, 12, tiff::Long, 4)                                                              \
    X(N_15, Value, 15, tiff::Short, 0)                                                             \
    X(N_17, Value, 17, tiff::Short, 8)                                                             \
    X(N_16, Value, 16, tiff::Long, 0)                                                              \
    X(N_18, Value, 18, tiff::Short, 0)                                                             \
    X(N_19, Value, 19, tiff::Short, 0)                                                             \
    X(N_21, Value, 21, tiff::Long, 0)                                                              \
    X(N_22, Value, 22, tiff::Long, 0)                                                              \
    X(N_25, Value, 25, tiff::Short, 0)                                                             \
    X(N_80, Value, 0x80, tiff::Long, 0)                                                            \
    X(N_81, Value, 0x81, tiff::Long, 0)                                                            \
    X(N_90, Value, 0x90, tiff::Short, 0)                                                           \
    X(N_91, Value, 0x91, tiff::Short, 0)                                                           \
    X(N_92, Value, 0x92, tiff::Short, 0)                                                           \
    X(N_93, Value, 0x93, tiff::Short, 0)                                                           \
    X(N_94, Value, 0x94, tiff::Undefined, 0)                                                       \
    X(N_A0, Value, 0xA0, tiff::Short, 0)                                                           \
    X(N_A1, Value, 0xA1, tiff::Short, 0)                                                           \
    X(N_A2, Value, 0xA2, tiff::Short, 0)                                                           \
    X(N_A3, Value, 0xA3, tiff::Short, 0)                                                           \
    X(N_A4, Value, 0xA4, tiff::Short, 0)                                                           \
    X(N_B0, Value, 0xB0, tiff::Short, 0)                                                           \
    X(N_B1, Value, 0xB1, tiff::Short, 0)                                                           \
    X(N_B2, Value, 0xB2, tiff::Short, 0)                                                           \
    X(N_B3, Value, 0xB3, tiff::Short, 0)                                                           \
    X(N_AE, Value, 0xAE, tiff::Short, 0)                                                           \
    X(N_B4, Value, 0xB4, tiff::Short, 0)                                                           \
    X(N_B5, Value, 0xB5, tiff::Short, 0)                                                           \
    X(N_83, Value, 0x83, tiff::Long, 0)                                                            \
    X(N_3_AGAIN, Value, 3, tiff::Short, 8)                                                         \
    X(N_D0, Value, 0xD0, tiff::Long, 4)                                                            \
    X(N_AA, Value, 0xAA, tiff::Short, 0)                                                           \
    X(N_E0, Value, 0xE0, tiff::Short, 0)                                                           \
    X(N_4001, Value, 0x4001, tiff::Short, 0)                                                       \
    X(N_4002, Value, 0x4002, tiff::Short, 0)                                                       \
    X(N_4003, Value, 0x4003, tiff::Short, 0)                                                       \
    X(N_4004, Value, 0x4004, tiff::Short, 0)                                                       \
    X(N_4006, Value, 0x4006, tiff::Long, 4)                                                        \
    X(N_END, End, 0, 0, 0)

// The slot enums and the shape and tag tables are expanded from the same rows, so a slot is at
// once an index into all of them: M_MAKE is 0 and M_MODEL is 1 in kMain, kMainTags and main_
// alike. Inserting or moving a row keeps them in step.
#define KV_PARSE_EXIF_REWRITE_NAME(name, kind, tag, type, buffer) name,
// M_COUNT and N_COUNT come after the End rows, so they equal the number of rows including End.
// They also serve as the "no slot" answer of the lookup tables.
enum MainSlot : uint16_t { KV_PARSE_EXIF_REWRITE_MAIN(KV_PARSE_EXIF_REWRITE_NAME) M_COUNT };
enum NoteSlot : uint16_t { KV_PARSE_EXIF_REWRITE_NOTE(KV_PARSE_EXIF_REWRITE_NAME) N_COUNT };
#undef KV_PARSE_EXIF_REWRITE_NAME
// The loops over kMainCount and kNoteCount index both these tables and the member arrays, so a row
// added here needs the matching constant in the class raised as well.
static_assert(M_COUNT == kvParseExifRewrite::kMainCount &&
                  N_COUNT == kvParseExifRewrite::kNoteCount,
              "the lists fill the rewrite's request arrays");

// Keeps the row's four numbers and drops its name, giving the constant description from which the
// mutable requests are built.
#define KV_PARSE_EXIF_REWRITE_SHAPE(name, kind, tag, type, buffer) {kind, tag, type, buffer},
constexpr RequestShape kMain[M_COUNT] = {KV_PARSE_EXIF_REWRITE_MAIN(KV_PARSE_EXIF_REWRITE_SHAPE)};
constexpr RequestShape kNote[N_COUNT] = {KV_PARSE_EXIF_REWRITE_NOTE(KV_PARSE_EXIF_REWRITE_SHAPE)};
#undef KV_PARSE_EXIF_REWRITE_SHAPE

// The tags alone, in slot order, so that the searches below can run at compile time over plain
// arrays.
#define KV_PARSE_EXIF_REWRITE_TAG(name, kind, tag, type, buffer) tag,
constexpr uint16_t kMainTags[M_COUNT] = {KV_PARSE_EXIF_REWRITE_MAIN(KV_PARSE_EXIF_REWRITE_TAG)};
constexpr uint16_t kNoteTags[N_COUNT] = {KV_PARSE_EXIF_REWRITE_NOTE(KV_PARSE_EXIF_REWRITE_TAG)};
#undef KV_PARSE_EXIF_REWRITE_TAG

// The entries that locate a property's Exif tag and its maker-note tag (its
// own, or its array's); the list's count when the list does not hold it.
constexpr PropertyTable<uint16_t> kMainSlotOfId =
    tabulate([](uint16_t id) { return mainExifSlotOf(kMainTags, id); }, uint16_t{M_COUNT});
// Goes from property id to maker-note tag to slot. A property stored in tag 1 ends at N_1, which
// is slot 0, even when it is just one element of that tag's array.
constexpr PropertyTable<uint16_t> kNoteSlotOfId = tabulate(
    [](uint16_t id) { return exifSlotOf(kNoteTags, makerNoteTagOf(id)); }, uint16_t{N_COUNT});
// The result can be M_COUNT for a property without an Exif tag here; mainSpan answers that with an
// empty span, so such a slot may be passed on but must not index main_ directly.
constexpr MainSlot mainSlotOf(uint16_t propertyId) {
    return static_cast<MainSlot>(kMainSlotOfId[propertyId]);
}
// The same rule holds as for mainSlotOf: N_COUNT is a possible answer, and code that indexes note_
// with the result must know that the property has a slot.
constexpr NoteSlot noteSlotOf(uint16_t propertyId) {
    return static_cast<NoteSlot>(kNoteSlotOfId[propertyId]);
}

// Maker-note tag 0xD0: where the optional-data trailer lies.
constexpr RequestShape kTrailerTag[2] = {{Value, 0xD0, tiff::Long, 4}, {End, 0, 0, 0}};

// Properties written whole in their maker-note tag's own type.
constexpr uint16_t kGeneric[] = {
    PROP_MN000F_GROUP, PROP_MN000F, PROP_MN0080, PROP_MN0081, PROP_MN0090_GROUP, PROP_MN0090,
    PROP_MN0091,       PROP_MN0092, PROP_MN0093, PROP_MN0094, PROP_MN00A0,       PROP_MN00A1,
    PROP_MN00A2,       PROP_MN00A3, PROP_MN00A4, PROP_MN00B0, PROP_MN00B1,       PROP_MN00B2,
    PROP_MN00B3,       PROP_MN0010, PROP_MN0013, PROP_MN0015, PROP_MN0083,       PROP_MN00AA,
    PROP_MN00E0,       PROP_MN4001, PROP_MN4002, PROP_MN4003, PROP_MN4004,       PROP_MN00AE,
    PROP_MN00B4,       PROP_MN00B5, PROP_MN0012, PROP_MN0019};

// Properties copied into their Exif tag of the main list, in the unit given.
struct MainTarget {
    uint16_t id;
    // The TIFF type handed to the copy as the size of one item, which may differ from the tag's
    // own type.
    uint16_t unit;
};
// Rationals are copied as Long or SLong because each one is a pair of 32-bit words, so an 8-byte
// payload is two items. The Exif version is four characters and is copied as bytes, which have no
// byte order.
constexpr MainTarget kMainTargets[] = {
    {PROP_EXPOSURE_TIME, tiff::Long},  {PROP_FNUMBER, tiff::Long},
    {PROP_SHUTTER_SPEED, tiff::SLong}, {PROP_APERTURE, tiff::Long},
    {PROP_EXPOSURE_BIAS, tiff::SLong}, {PROP_FLASH, tiff::Short},
    {PROP_EXIF_VERSION, tiff::Byte},   {PROP_CUSTOM_RENDERED, tiff::Short},
    {PROP_EXPOSURE_MODE, tiff::Short}, {PROP_WHITE_BALANCE, tiff::Short},
    {PROP_DIGITAL_ZOOM, tiff::Long},   {PROP_SCENE_CAPTURE, tiff::Short},
    {PROP_COLOR_SPACE, tiff::Short},
};

// Properties that set one u16 of tag 0x93 or 0xA0 (among its first 32 or 28
// bytes), when the value located holds it.
constexpr uint16_t kWords[] = {PROP_MN0093_9,  PROP_MN0093_12, PROP_MN0093_13, PROP_MN0093_14,
                               PROP_MN0093_15, PROP_MN00A0_12, PROP_MN00A0_13};

// The generic branch of applyRecord reads note_[slot].type without a range check, so a property in
// kGeneric whose tag is not in the list would index past the array. Checking the tables here turns
// that mistake into a build error.
static_assert(answersAll(kNoteSlotOfId, kGeneric, uint16_t{N_COUNT}) &&
                  answersAll(kNoteSlotOfId, kWords, uint16_t{N_COUNT}) &&
                  answersAll(kMainSlotOfId, kMainTargets, uint16_t{M_COUNT}),
              "the lists locate every tag the rewrite writes");

// Builds fresh requests from the constant shapes. The buffer size is not carried over;
// prepareBuffers sets destination and size later, and only for stream mode.
void fillList(kvlExifRequest *list, const RequestShape *shapes, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i)
        list[i] = kvParseExifRequest(shapes[i].kind, shapes[i].tag, shapes[i].type);
}

// The u16 of a record at a byte offset (a PixmapInfo read past its head).
uint16_t rawU16(const void *record, uint32_t at) {
    // Copying through memcpy lets the offset be any byte position without alignment demands. The
    // value is taken in the machine's own byte order, and the caller must make sure the record
    // reaches at least two bytes past the offset.
    uint16_t v;
    std::memcpy(&v, static_cast<const uint8_t *>(record) + at, sizeof v);
    return v;
}

// A rational (two u32 words) over a value located with at least 8 bytes.
void putRational(kvParseFileSpan s, uint32_t numerator, uint32_t denominator) {
    // Tested before either half is stored, so a short or missing value is left alone and never
    // ends up with a new numerator over an old denominator.
    if (s.size() < 8) return;
    s.putU32At(0, numerator);
    s.putU32At(4, denominator);
}

} // namespace

// The presence of ref alone selects stream mode; with a ref given, exif is not used for walking.
// Nothing is read yet, so locate must run before any other method has something to work on.
kvParseExifRewrite::kvParseExifRewrite(kvlExifBuffer *exif, kvlExifStreamRef *ref,
                                       Container container)
    : exif_(exif), ref_(ref), container_(container), streamMode_(ref != nullptr) {
    // The End row is copied as well, so that the walker finds the end of the list.
    fillList(main_, kMain, kMainCount);
    fillList(note_, kNote, kNoteCount);
    fillList(tag_, kTrailerTag, kTagCount);
}

// Frees the blocks the walker allocated and then the shared buffer. The owned flags are set in
// stream mode only, since in memory mode the destinations point into the caller's block and must
// not be freed.
kvParseExifRewrite::~kvParseExifRewrite() {
    for (uint16_t i = 0; i < kMainCount; ++i)
        if (mainOwned_[i]) kvlFree(reinterpret_cast<void *>(main_[i].dest));
    for (uint16_t i = 0; i < kNoteCount; ++i)
        if (noteOwned_[i]) kvlFree(reinterpret_cast<void *>(note_[i].dest));
    // Destinations given out by prepareBuffers lie inside this one block, so they are not marked
    // as owned and are released together here.
    kvlFree(buffers_);
}

// Stream mode reads each value into a buffer of its own: the fixed sizes in
// one block, the rest in blocks the walker allocates (dest 0).
Status kvParseExifRewrite::prepareBuffers() {
    // The sums take in rows of every kind, which is harmless because rows other than Value have
    // buffer 0. The result must match what the give calls below hand out.
    uint32_t total = 4; // tag 0xD0 of the trailer list
    for (uint16_t i = 0; i < kMainCount; ++i) total += kMain[i].buffer;
    for (uint16_t i = 0; i < kNoteCount; ++i) total += kNote[i].buffer;
    buffers_ = static_cast<uint8_t *>(kvlAlloc(total));
    if (buffers_ == nullptr) return Code::NO_MEMORY;
    uint8_t *p = buffers_;
    // Assigns the next n bytes to a request and moves on. Make and model have buffer 0 and are
    // skipped, so the orientation gets bytes 0 and 1 and the X resolution starts at byte 2.
    // Destinations can thus be unaligned for 32-bit values.
    auto give = [&](kvlExifRequest &r, uint32_t n) {
        r.dest = reinterpret_cast<uintptr_t>(p);
        r.size = n;
        p += n;
    };
    // A Value row with buffer 0 is passed over and keeps the destination it was built with, which
    // leaves the allocation to the walker; locate later records such blocks as owned.
    for (uint16_t i = 0; i < kMainCount; ++i)
        if (kMain[i].kind == EXIF_REQ_VALUE && kMain[i].buffer != 0)
            give(main_[i], kMain[i].buffer);
    for (uint16_t i = 0; i < kNoteCount; ++i)
        if (kNote[i].kind == EXIF_REQ_VALUE && kNote[i].buffer != 0)
            give(note_[i], kNote[i].buffer);
    // Uses up the 4 bytes that total started with.
    give(tag_[0], 4);
    return Code::OK;
}

// One walk of a list: over the block in memory (the maker-note forms with the
// note's offset and length), or through the stream from an IFD.
Status kvParseExifRewrite::walk(Window *window, kvlExifRequest *list, uint32_t ifdOffset,
                                uint32_t noteLength, bool note) {
    // Stream walks take their start from ifdOffset alone; noteLength and note matter only in
    // memory mode.
    if (streamMode_) {
        // Works on a copy so that the caller's reference keeps its own window and IFD offset,
        // which locate and writeList still rely on.
        kvlExifStreamRef walkRef = *ref_;
        walkRef.window = window;
        walkRef.ifdOffset = ifdOffset;
        return kvParseStreamLocate(&walkRef, list);
    }
    // The main walk runs on exif_ itself rather than on a copy, because locate reads the byte
    // order back from it afterwards.
    if (!note) return kvParseExifLocate(exif_, list);
    // The maker note is walked over a copy of the buffer that starts at the
    // note; the copy receives the note's own byte order.
    kvlExifBuffer copy = *exif_;
    // Changing the offset in exif_ itself would move the start of the main directory for whoever
    // uses the buffer next.
    copy.ifd0Offset = ifdOffset;
    const Status status = kvParseMakerNoteLocate(&copy, list, ifdOffset, noteLength);
    // The note may differ in byte order from the main directories, so it has a flag of its own,
    // which noteSpan and setTrailerOffset use. It is taken over even when the walk failed.
    noteBigEndian_ = copy.bigEndian != 0;
    return status;
}

// Decides whether the maker-note list applies. It needs the main walk to have run, as it reads the
// located make value.
bool kvParseExifRewrite::makeIsTavex() {
    const kvlExifRequest &make = main_[M_MAKE];
    if (!make.found || make.dest == 0) return false;
    static const char kMake[] = "Tavex";
    const char *text = reinterpret_cast<const char *>(make.dest);
    // The length is bounded by the tag's size, so a value without a terminating zero is not read
    // past its end. The match must be exact: five bytes "Tavex" pass with or without a zero after
    // them, while "Tavex 2" has length 7 and fails.
    return strnlen(text, make.size) == sizeof kMake - 1 &&
           std::memcmp(text, kMake, sizeof kMake - 1) == 0;
}

// Runs up to three walks: the main list, the maker-note list for a matching make, and the one-tag
// trailer list. Tags that are absent are no error; their requests stay unfound and later writes to
// them have no effect.
Status kvParseExifRewrite::locate() {
    std::optional<Window> window;
    if (streamMode_) {
        if (ref_ == nullptr || ref_->source == nullptr) return Code::BAD_REQUEST;
        // Must come before the first walk, since the walker reads the values into the buffers set
        // up here.
        const Status prepared = prepareBuffers();
        if (!prepared.ok()) return prepared;
        // One window over the source is opened for all the walks and closed when this method
        // returns; the values have been copied into buffers by then.
        window.emplace(*ref_->source);
        if (!window->openStatus().ok()) return window->openStatus();
        // The stream reference already states the byte order, and the stream walk reports none for
        // the note, so the note shares the main order in this mode.
        mainBigEndian_ = ref_->bigEndian != 0;
        noteBigEndian_ = mainBigEndian_;
    } else {
        if (exif_ == nullptr) return Code::BAD_REQUEST;
    }

    // Null in memory mode, where walk does not look at it.
    Window *const reader = window ? &*window : nullptr;
    const Status status = walk(reader, main_, streamMode_ ? ref_->ifdOffset : 0, 0, false);
    // Ownership is recorded before the status is examined. A walk that fails halfway may already
    // have allocated blocks, and the destructor frees only those marked here. The kind is checked
    // because a Locate request keeps an offset in dest, which must not be freed as a pointer.
    if (streamMode_) {
        for (uint16_t i = 0; i < kMainCount; ++i)
            mainOwned_[i] =
                kMain[i].kind == EXIF_REQ_VALUE && kMain[i].buffer == 0 && main_[i].dest != 0;
    } else if (status.ok()) {
        // Read after the walk has succeeded. The note's flag starts out equal to the main one and
        // is replaced by the walks of the note.
        mainBigEndian_ = exif_->bigEndian != 0;
        noteBigEndian_ = mainBigEndian_;
    }
    if (!status.ok()) return status;

    const kvlExifRequest &makerNote = main_[M_MAKER_NOTE];
    // For a Locate request dest holds the position of the maker note, not an address. Zero is
    // taken as no note.
    const uint32_t noteOffset = static_cast<uint32_t>(makerNote.dest);
    if (makerNote.found && noteOffset != 0) {
        // A failing walk leaves the values unfound; memory that cannot be
        // had is the answer.
        if (makeIsTavex()) {
            // The size found for the note is passed as its length, which bounds the walk in memory
            // mode.
            const Status walked = walk(reader, note_, noteOffset, makerNote.size, true);
            if (streamMode_) {
                for (uint16_t i = 0; i < kNoteCount; ++i)
                    noteOwned_[i] = kNote[i].kind == EXIF_REQ_VALUE && kNote[i].buffer == 0 &&
                                    note_[i].dest != 0;
            }
            if (walked.isNoMemory()) return walked;
        }
        // Done for every make, not just the one with a known note layout, so the trailer offset
        // can be updated in notes whose other tags are left alone. In memory mode this walk sets
        // the note's byte order once more.
        if (const Status s = walk(reader, tag_, noteOffset, makerNote.size, true); s.isNoMemory())
            return s;
    }
    return Code::OK;
}

// Gives write access to one located value, in the main byte order, with the slot's changed flag
// attached. A slot out of range, a tag not found or a null destination yields an empty span of
// size 0, so callers need no separate test for a missing tag.
kvParseFileSpan kvParseExifRewrite::mainSpan(uint16_t slot) {
    if (slot >= kMainCount) return {};
    kvlExifRequest &r = main_[slot];
    if (!r.found || r.dest == 0) return {};
    return kvParseFileSpan(reinterpret_cast<uint8_t *>(r.dest), r.size, mainBigEndian_,
                           &mainChanged_[slot]);
}

// Works as mainSpan does, but with the note's byte order and flags. When the make did not match,
// the list was not walked and the slots it serves come back empty.
kvParseFileSpan kvParseExifRewrite::noteSpan(uint16_t slot) {
    if (slot >= kNoteCount) return {};
    kvlExifRequest &r = note_[slot];
    if (!r.found || r.dest == 0) return {};
    return kvParseFileSpan(reinterpret_cast<uint8_t *>(r.dest), r.size, noteBigEndian_,
                           &noteChanged_[slot]);
}

// Places one property record. The table-driven groups are tried first and return on a match, so an
// id in one of them never reaches the switch, which holds the properties that need a conversion,
// several targets or a condition.
void kvParseExifRewrite::applyRecord(const kvParseRecordView &p) {
    const uint32_t length = p.length;
    const uint16_t id = p.id;

    for (uint16_t generic : kGeneric) {
        if (generic != id) continue;
        const NoteSlot slot = noteSlotOf(id);
        // The unit is the type of the located tag, so a single table of ids can serve Short, Long
        // and Undefined tags.
        noteSpan(slot).copy(p.payload, length, note_[slot].type);
        return;
    }
    for (const MainTarget &m : kMainTargets) {
        if (m.id != id) continue;
        // The flags are raised only if the copy was made. Otherwise applyExposure may still fill
        // in the shutter, aperture or bias from the exposure values.
        if (mainSpan(mainSlotOf(id)).copy(p.payload, length, m.unit)) {
            if (id == PROP_SHUTTER_SPEED) shutterWritten_ = true;
            if (id == PROP_APERTURE) apertureWritten_ = true;
            if (id == PROP_EXPOSURE_BIAS) biasWritten_ = true;
        }
        return;
    }
    // Handles the records that belong to the arrays in tags 1 and 4, and keeps in arrays_ what
    // afterList and applyExposure need later, such as the focal state and the kept float.
    if (kvParseWriteArrayRecord(p, noteArray(N_1), noteArray(N_4), &arrays_)) return;
    for (uint16_t word : kWords) {
        if (word != id) continue;
        // Elements are u16, so the byte offset is twice the element number: element 12 lies at
        // byte 24. A payload under 2 bytes changes nothing.
        if (p.holds(0, 2)) noteSpan(noteSlotOf(id)).putU16At(2 * placeOf(id).element, p.u16(0));
        return;
    }
    const PropertyPlace place = placeOf(id);

    switch (id) {
    case PROP_TEXT_1: {
        // The text behind an all-zero character code, ended by a zero.
        kvParseFileSpan comment = mainSpan(mainSlotOf(id));
        // Nine bytes are the 8-byte character code and at least one byte for the closing zero.
        // Empty text leaves the old comment as it was.
        if (comment.size() < 9 || length == 0) break;
        comment.clear();
        comment.copyAt(8, p.payload, length, tiff::Byte);
        // The last byte is cleared after the copy, so text that fills the value loses its final
        // character to the terminator.
        comment.zeroAt(comment.size() - 1);
        break;
    }
    case PROP_TEXT_11: {
        // char code[8], u32 n, n text bytes (cut to the payload).
        kvParseFileSpan comment = mainSpan(mainSlotOf(id));
        if (comment.size() < 9 || !p.holds(0, 12)) break;
        // The stated count is limited to what follows the 12 header bytes: a payload of 20 bytes
        // that claims 50 text bytes yields 8. The subtraction cannot wrap, because holds(0, 12)
        // was tested first.
        const uint32_t n = p.u32(8) < length - 12 ? p.u32(8) : length - 12;
        if (n == 0) break;
        // Cleared before the new code and text go in, so that no remainder of a longer old comment
        // survives behind a shorter one.
        comment.clear();
        comment.copy(p.payload, 8, tiff::Byte);
        comment.copyAt(8, p.payload + 12, n, tiff::Byte);
        comment.zeroAt(comment.size() - 1);
        break;
    }
    case PROP_MN1_5: {
        MakerArray mn1 = noteArray(noteSlotOf(id));
        // A 2-byte payload sets just the first element; a payload of 4 bytes or more also sets the
        // one after it.
        if (p.holds(0, 2)) mn1.set(place.element, p.u16(0));
        if (p.holds(0, 4)) mn1.set(place.element + 1, p.u16(2));
        break;
    }
    case PROP_MN0005: noteSpan(noteSlotOf(id)).copy(p.payload, length, tiff::Short); break;
    case PROP_MN0002:
        if (noteSpan(noteSlotOf(id)).copy(p.payload, length, tiff::Short))
            arrays_.focalWritten = true;
        break;
    case PROP_ORIENTATION: {
        if (!p.holds(0, 6)) break;
        const uint16_t value = kvParseExifOrientation(p.i32(0), p.u16(4) != 0);
        // Zero means the angle and mirror flag gave no orientation value, and the tag then keeps
        // what it has.
        if (value != 0) mainSpan(mainSlotOf(id)).putU16At(0, value);
        break;
    }
    case PROP_FOCAL: {
        // Three rationals and the resolution unit.
        if (!p.holds(0, 26)) break;
        // The 26 bytes are three 8-byte rationals at 0, 8 and 16 and a u16 at 24. Each part goes
        // to a tag of its own, so a file that lacks one of them still receives the others.
        mainSpan(M_FOCAL_LENGTH).copy(p.payload, 8, tiff::Rational);
        mainSpan(M_FOCAL_XRES).copy(p.payload + 8, 8, tiff::Rational);
        mainSpan(M_FOCAL_YRES).copy(p.payload + 16, 8, tiff::Rational);
        mainSpan(M_FOCAL_UNIT).copy(p.payload + 24, 2, tiff::Short);
        break;
    }
    case PROP_MN1_3:
        if (p.holds(0, 2)) noteArray(noteSlotOf(id)).set(place.element, p.u16(0));
        break;
    case PROP_ISO: {
        if (length != 2) break;
        const uint16_t speed = p.u16(0);
        kvParseFileSpan iso = mainSpan(mainSlotOf(id));
        // Only a tag with exactly one u16 is set. The maker array gets the same speed as a code,
        // whether or not the Exif tag exists.
        if (iso.size() == 2) iso.putU16At(0, speed);
        noteArray(noteSlotOf(id)).set(place.element, kvParseIsoCodeFromSpeed(speed));
        break;
    }
    case PROP_MN1_4: noteArray(noteSlotOf(id)).copyTo(place.element, p.payload, length); break;
    case PROP_MN000C:
        // The tag is a single u32, so a longer payload is cut to its first 4 bytes.
        noteSpan(noteSlotOf(id)).copy(p.payload, length < 4 ? length : 4, tiff::Long);
        break;
    case PROP_ROTATION: {
        const NoteSlot slot = noteSlotOf(id);
        kvParseFileSpan rotation = noteSpan(slot);
        if (rotation.found()) {
            rotation.copy(p.payload, length, note_[slot].type);
            break;
        }
        // Without tag 22 the rotation is coded into maker-note tag 4, except
        // in TR2 files and JPEGs that carry a TR2 structure.
        if (container_ == Container::Tr2 || container_ == Container::JpegTr2 || !p.holds(0, 4))
            break;
        // Quarter turns become 0 to 3. Any other angle leaves the method without touching tag 4.
        uint16_t code;
        switch (p.u32(0)) {
        case 0: code = 0; break;
        case 90: code = 1; break;
        case 180: code = 2; break;
        case 270: code = 3; break;
        default: return;
        }
        kvParseFileSpan model = noteSpan(N_16);
        const bool hasModel = model.size() >= 4;
        // The model number from tag 16 decides where the code goes; a missing or short tag is
        // passed on as "no model" with 0.
        const bool special = kvParseSpecialModelFlag(hasModel, hasModel ? model.u32At(0) : 0) != 0;
        MakerArray mn4 = noteArray(N_4);
        if (mn4.size() >= 4 && special)
            mn4.set(1, code);
        else if (mn4.size() >= 26)
            mn4.set(12, static_cast<uint16_t>((mn4.at(12) & 0x00FFu) | (code << 8)));
        break;
    }
    case PROP_MN3_2: kvParseWriteSplitWord(p, noteSpan(noteSlotOf(id))); break;
    case PROP_265:
        if (note_[N_4006].found && p.holds(0, 1)) {
            // Only remembered here, because its effect depends on element 9 of tag 1, which a
            // later record in the same list may still change.
            kept265_ = p.payload[0];
            kept265Set_ = true;
        }
        break;
    default: break; // no place in the Exif data (71 goes to the trailer)
    }
}

// What the property list leaves for afterwards: the shot value of id 265
// and the focal length back in the file's units.
void kvParseExifRewrite::afterList() {
    MakerArray mn1 = noteArray(N_1);
    // A kept value of 0 turns element 9 from 8 into 1; any other content of the element stays.
    if (kept265Set_ && kept265_ == 0 && note_[N_4006].found && mn1.at(9) == 8 && mn1.has(9))
        mn1.set(9, 1);

    // Uses the state gathered in arrays_ over the whole list, so running it per record could
    // convert a focal length before the values it depends on have arrived.
    kvParseFocalFixUp(arrays_, mn1, noteSpan(N_2));
}

// Takes model, sizes and resolutions from the first description whose fileType is not 0, with
// description preferred over description2. Either pointer may be null, and with neither usable
// nothing is written.
void kvParseExifRewrite::applyDescription(const kvlSofInfo *size, const PixmapInfo *description,
                                          const PixmapInfo *description2) {
    const PixmapInfo *d = nullptr;
    if (description != nullptr && description->fileType != 0)
        d = description;
    else if (description2 != nullptr && description2->fileType != 0)
        d = description2;
    if (d != nullptr) {
        const kvParseFieldText model(d->model);
        kvParseFileSpan area = mainSpan(M_MODEL);
        // The description holds at most 31 characters: a longer name the
        // file holds and the description gives cut short stays whole.
        if (area.found() && !model.cutFrom(area)) {
            area.clear();
            // The length includes the terminating zero. A 10-character name takes 11 bytes; in an
            // 8-byte tag 8 are copied and the last is then zeroed, leaving 7 characters.
            const uint32_t n = model.length() + 1;
            area.copy(model.text, n < area.size() ? n : area.size(), tiff::Byte);
            area.zeroAt(area.size() - 1);
        }
        mainSpan(M_RELATED_WIDTH).putU16At(0, d->width);
        mainSpan(M_RELATED_LENGTH).putU16At(0, d->height);
        if (size != nullptr && size->found != 0) {
            const uint16_t width = size->width, height = size->height;
            // The pixel size tags are requested once as Short and once as Long, and the file may
            // use either. Both forms are tried, and the size test of 2 or 4 bytes lets through the
            // one that is present with a single value.
            kvParseFileSpan x = mainSpan(M_PIXEL_X_S), y = mainSpan(M_PIXEL_Y_S);
            if (x.size() == 2) x.putU16At(0, width);
            if (y.size() == 2) y.putU16At(0, height);
            x = mainSpan(M_PIXEL_X_L);
            y = mainSpan(M_PIXEL_Y_L);
            if (x.size() == 4) x.putU32At(0, width);
            if (y.size() == 4) y.putU32At(0, height);
        }
        // Whole numbers over 1, so a resolution of 180 becomes 180/1. Both directories receive the
        // same pair.
        putRational(mainSpan(M_XRES), d->xResolution, 1);
        putRational(mainSpan(M_YRES), d->yResolution, 1);
        putRational(mainSpan(M_XRES1), d->xResolution, 1);
        putRational(mainSpan(M_YRES1), d->yResolution, 1);
    }

    // The second description's three values past its head, into tag 17.
    if (description2 != nullptr && description2->fileType != 0) {
        kvParseFileSpan s = noteSpan(N_17);
        // The reads cover bytes 48 to 53, so a second description with a nonzero fileType must
        // point to a record of at least 54 bytes. The targets are elements 1 to 3 of the tag;
        // element 0 keeps its value.
        s.putU16At(2, rawU16(description2, 48));
        s.putU16At(4, rawU16(description2, 50));
        s.putU16At(6, rawU16(description2, 52));
    }
}

// Fills in dates, file number, owner and image type. It runs after the property list, so its
// values replace those a record may have put into the same tags.
void kvParseExifRewrite::applyCapture(const kvlCaptureInfo *c) {
    if (c == nullptr) return;
    char date[20];
    // The sum is formed in 64 bits so that adding the zone offset cannot overflow a 32-bit time.
    // If no date text can be made, the three date tags keep their old values.
    if (kvParseExifDateText(int64_t{c->captureTime} + kvParseLocalZoneOffset(), date)) {
        for (uint16_t slot : {M_DATETIME, M_DATE_ORIGINAL, M_DATE_DIGITIZED}) {
            kvParseFileSpan s = mainSpan(slot);
            // An Exif date is 19 characters and a zero, hence the 20 bytes; a shorter tag is
            // skipped rather than given a cut date.
            if (s.size() >= 20) s.copy(date, 20, tiff::Byte);
        }
    }
    kvParseFileSpan number = noteSpan(N_8);
    if (number.size() == 4 && c->fileNumber != kvParseFileNumberNone)
        number.putU32At(0, c->fileNumber);
    kvParseFileSpan owner = noteSpan(N_9);
    // Cleared first so that nothing of a longer old name remains behind the new one. At most 32
    // bytes are taken from the source, even if the tag is larger, and a missing tag has size 0 and
    // copies nothing.
    owner.clear();
    owner.copy(c->ownerName, owner.size() < 32 ? owner.size() : 32, tiff::Byte);
    kvParseFileSpan type = noteSpan(N_6);
    type.clear();
    type.copy(c->imageType, type.size() < 32 ? type.size() : 32, tiff::Byte);
}

// Writes the exposure values twice over: as rationals into the Exif tags and as scaled integers
// into the maker's arrays. It must follow the property list, whose flags protect values already
// written. The test for none comes before those flags, so a none value puts 0/0 even over a
// record's value.
void kvParseExifRewrite::applyExposure(const kvlExposureInfo *e) {
    if (e == nullptr) return;
    // The three rationals: a value meaning none is written as 0/0.
    if (kvParseApertureNone(e->aperture))
        putRational(mainSpan(M_APERTURE), 0, 0);
    else if (!apertureWritten_)
        putRational(mainSpan(M_APERTURE), kvParseTruncU32(double{e->aperture} * 65536.0 + 0.5),
                    65536);
    if (kvParseShutterNone(e->shutter))
        putRational(mainSpan(M_SHUTTER), 0, 0);
    else if (!shutterWritten_)
        putRational(mainSpan(M_SHUTTER),
                    static_cast<uint32_t>(kvParseRoundI32(double{e->shutter} * 65536.0)), 65536);
    if (kvParseBiasNone(e->exposureBias)) {
        putRational(mainSpan(M_BIAS), 0, 0);
    } else if (!biasWritten_) {
        // An amount kept aside while the records were applied is added back before scaling;
        // without one the bias is used as it is.
        const double f = arrays_.floatKept ? double{arrays_.keptFloat} : 0.0;
        // Sixths represent both half and third steps exactly: 0.5 becomes 3/6 and a third becomes
        // 2/6.
        putRational(mainSpan(M_BIAS),
                    static_cast<uint32_t>(kvParseRoundI32((double{e->exposureBias} + f) * 6.0)), 6);
    }

    // The maker's arrays never receive a value that means none.
    MakerArray mn4 = noteArray(N_4);
    // Array sizes are in bytes while positions count u16 elements: element 6 is bytes 12 and 13,
    // so the size must exceed 13. The unit is 1/32, so a bias of 1.0 is stored as 32 and -1.0 as
    // 0xFFE0.
    if (!kvParseBiasNone(e->exposureBias) && mn4.size() > 13)
        mn4.set(6, kvParseRoundLow16(double{e->exposureBias} * 32.0));
    if (!kvParseFlashNone(e->flashLevel) && mn4.size() > 27)
        mn4.set(13, kvParseTruncLow16(double{e->flashLevel} * 32.0));
    MakerArray mn1 = noteArray(N_1);
    // Integer division by 100 drops the remainder, so 1000 and 1099 both give 10.
    if (e->timerValue != kvParseTimerNone && mn1.size() > 5) mn1.set(2, e->timerValue / 100);
    if (e->modeFlag != kvParseModeNone && mn1.size() > 3)
        mn1.set(1, e->modeFlag == 1 ? 1 : e->modeFlag == 0 ? 2 : 0);
}

// Needs a successful locate. Each source may be null and is then skipped; without a list the
// fix-ups of afterList are skipped too, as there is no record state to settle.
void kvParseExifRewrite::apply(const kvlSofInfo *size, const PixmapInfo *description,
                               const PixmapInfo *description2, const kvlCaptureInfo *capture,
                               const kvlExposureInfo *exposure, kvlPropertyRecord *const *list) {
    if (list != nullptr) {
        kvParseForEachRecord(list, [this](const kvParseRecordView &r) { applyRecord(r); });
        afterList();
    }
    applyDescription(size, description, description2);
    applyCapture(capture);
    applyExposure(exposure);
    // Marks the requests whose values were altered. The writing itself goes by the changed flags,
    // and ownership was settled in locate, so replacing the kind here disturbs neither.
    for (uint16_t i = 0; i < kMainCount; ++i)
        if (mainChanged_[i]) main_[i].kind = EXIF_REQ_CHANGED;
    for (uint16_t i = 0; i < kNoteCount; ++i)
        if (noteChanged_[i]) note_[i].kind = EXIF_REQ_CHANGED;
}

// Call after locate and, in stream mode, before writeBack, or the new offset stays in the buffer.
// Answers false when tag 0xD0 was not found or is not a single u32.
bool kvParseExifRewrite::setTrailerOffset(uint32_t offset) {
    kvlExifRequest &r = tag_[0];
    if (!r.found || r.size != 4) return false;
    // Built by hand because tag_ has no span helper; it uses the note's byte order, as the tag
    // lies in the maker note.
    kvParseFileSpan s(reinterpret_cast<uint8_t *>(r.dest), r.size, noteBigEndian_, &tagChanged_[0]);
    return s.putU32At(0, offset);
}

Status kvParseExifRewrite::writeList(kvlExifRequest *list, uint16_t count,
                                     const uint16_t *changed) {
    Source &source = *ref_->source;
    for (uint16_t i = 0; i < count; ++i) {
        const kvlExifRequest &r = list[i];
        // Untouched values are not rewritten, so their bytes in the file stay exactly as they
        // were.
        if (!changed[i] || r.size == 0) continue;
        // Offsets in the requests count from the Exif header, so the header's position in the file
        // is added, in 64 bits to avoid wrapping. The size is that of the old value, and the
        // file's layout does not move.
        const Status status = source.writeAt(uint64_t{ref_->headerPosition} + r.offset,
                                             reinterpret_cast<const void *>(r.dest), r.size);
        if (!status.ok()) return source.hostFailureOr(status);
    }
    return Code::OK;
}

// In memory mode there is nothing left to do, as the edits were made in the block itself.
// Otherwise the lists are written in turn up to the first failure, and whatever was written before
// it remains in the file.
Status kvParseExifRewrite::writeBack() {
    if (!streamMode_) return Code::OK;
    Status status = writeList(main_, kMainCount, mainChanged_);
    if (status.ok()) status = writeList(note_, kNoteCount, noteChanged_);
    // Last, so that an offset set through setTrailerOffset is what tag 0xD0 finally holds.
    if (status.ok()) status = writeList(tag_, kTagCount, tagChanged_);
    return status;
}

// Does the whole rewrite in one call for a caller that has no trailer offset to set.
Status kvParseReplaceExifTags(kvlExifBuffer *exif, kvlExifStreamRef *ref, Container container,
                              const kvlSofInfo *size, const PixmapInfo *description,
                              const PixmapInfo *description2, const kvlCaptureInfo *capture,
                              const kvlExposureInfo *exposure, kvlPropertyRecord *const *list) {
    // These two containers are edited through the stream; all others need the Exif block in
    // memory.
    const bool streamMode = container == Container::ExifTiff || container == Container::Tr2;
    if (streamMode ? ref == nullptr : exif == nullptr) return Code::BAD_REQUEST;
    // The pointer for the other mode is passed as null, because the constructor would choose
    // stream mode for any ref it is given.
    kvParseExifRewrite rewrite(streamMode ? nullptr : exif, streamMode ? ref : nullptr, container);
    const Status status = rewrite.locate();
    if (!status.ok()) return status;
    rewrite.apply(size, description, description2, capture, exposure, list);
    return rewrite.writeBack();
}

} // namespace kv::parse
