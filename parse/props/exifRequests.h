// The two request lists through which the image-file parser reads an
// Exif-family file: the main list (IFD0 with its Exif and Interop
// directories, IFD1 to IFD3) and the maker-note list. Each is one fixed table
// over one data area. The main list is an interface: the Exif record writer
// takes its inputs from it by the indices named here, so the table keeps its
// order, also the entries that can never be satisfied (IFD1 tag 262 as LONG
// and tag 41733 as RATIONAL, each with a capacity smaller than one element).
#ifndef KV_PARSE_EXIF_REQUESTS_H
#define KV_PARSE_EXIF_REQUESTS_H

#include "exif/ifdWalk.h"
#include "kvlTypes.h"
#include "props/propertyCatalogue.h"

namespace kv::parse {

// Entries of the main list, in list order: X(name, kind, tag, type,
// capacity). EM_ is IFD0 and its sub-directories, EM1_ IFD1, EM2_ IFD2, EM3_
// IFD3; _S and _L are the SHORT and LONG forms of one tag. A Value entry
// of capacity 0 is allocated by the walker.
#define KV_PARSE_EXIF_MAIN_REQUESTS(X)                                                             \
    X(EM_IMAGE_WIDTH_S, Value, 256, tiff::Short, 2)                                                \
    X(EM_IMAGE_LENGTH_S, Value, 257, tiff::Short, 2)                                               \
    X(EM_IMAGE_WIDTH_L, Value, 256, tiff::Long, 4)                                                 \
    X(EM_IMAGE_LENGTH_L, Value, 257, tiff::Long, 4)                                                \
    X(EM_BITS_PER_SAMPLE, Value, 258, tiff::Short, 2)                                              \
    X(EM_COMPRESSION, Value, 259, tiff::Short, 2)                                                  \
    X(EM_DESCRIPTION, Value, 270, tiff::Ascii, 64)                                                 \
    X(EM_MAKE, Value, 271, tiff::Ascii, 64)                                                        \
    X(EM_MODEL, Value, 272, tiff::Ascii, 64)                                                       \
    X(EM_ORIENTATION, Value, 274, tiff::Short, 2)                                                  \
    X(EM_SAMPLES_PER_PIXEL, Value, 277, tiff::Short, 2)                                            \
    X(EM_X_RESOLUTION, Value, 282, tiff::Rational, 8)                                              \
    X(EM_Y_RESOLUTION, Value, 283, tiff::Rational, 8)                                              \
    X(EM_RESOLUTION_UNIT, Value, 296, tiff::Short, 2)                                              \
    X(EM_TRANSFER_FUNCTION, Value, 301, tiff::Short, 6)                                            \
    X(EM_SOFTWARE, Value, 305, tiff::Ascii, 64)                                                    \
    X(EM_DATE_TIME, Value, 306, tiff::Ascii, 21)                                                   \
    X(EM_ARTIST, Value, 315, tiff::Ascii, 64)                                                      \
    X(EM_WHITE_POINT, Value, 318, tiff::Rational, 16)                                              \
    X(EM_PRIMARIES, Value, 319, tiff::Rational, 48)                                                \
    X(EM_YCBCR_COEFFICIENTS, Value, 529, tiff::Rational, 24)                                       \
    X(EM_YCBCR_POSITIONING, Value, 531, tiff::Short, 2)                                            \
    X(EM_REFERENCE_BLACK_WHITE, Value, 532, tiff::Rational, 48)                                    \
    X(EM_COPYRIGHT, Value, 33432, tiff::Ascii, 64)                                                 \
    X(EM_ICC_PROFILE, Value, 34675, tiff::Undefined, 0)                                            \
    X(EM_IPTC, Value, 33723, tiff::Byte, 0)                                                        \
    X(EM_ENTER_EXIF, Enter, 34665, 0, 0)                                                           \
    X(EM_EXPOSURE_TIME, Value, 33434, tiff::Rational, 8)                                           \
    X(EM_FNUMBER, Value, 33437, tiff::Rational, 8)                                                 \
    X(EM_EXPOSURE_PROGRAM, Value, 34850, tiff::Short, 2)                                           \
    X(EM_SPECTRAL_SENSITIVITY, Value, 34852, tiff::Ascii, 32)                                      \
    X(EM_ISO_SPEED, Value, 34855, tiff::Short, 2)                                                  \
    X(EM_OECF, Value, 34856, tiff::Undefined, 128)                                                 \
    X(EM_EXIF_VERSION, Value, 36864, tiff::Undefined, 5)                                           \
    X(EM_DATE_ORIGINAL, Value, 36867, tiff::Ascii, 20)                                             \
    X(EM_DATE_DIGITIZED, Value, 36868, tiff::Ascii, 20)                                            \
    X(EM_COMPONENTS, Value, 37121, tiff::Undefined, 4)                                             \
    X(EM_COMPRESSED_BPP, Value, 37122, tiff::Rational, 8)                                          \
    X(EM_SHUTTER_SPEED, Value, 37377, tiff::SRational, 8)                                          \
    X(EM_APERTURE, Value, 37378, tiff::Rational, 8)                                                \
    X(EM_BRIGHTNESS, Value, 37379, tiff::SRational, 8)                                             \
    X(EM_EXPOSURE_BIAS, Value, 37380, tiff::SRational, 8)                                          \
    X(EM_MAX_APERTURE, Value, 37381, tiff::Rational, 8)                                            \
    X(EM_SUBJECT_DISTANCE, Value, 37382, tiff::Rational, 8)                                        \
    X(EM_METERING_MODE, Value, 37383, tiff::Short, 2)                                              \
    X(EM_LIGHT_SOURCE, Value, 37384, tiff::Short, 2)                                               \
    X(EM_FLASH, Value, 37385, tiff::Short, 2)                                                      \
    X(EM_FOCAL_LENGTH, Value, 37386, tiff::Rational, 8)                                            \
    X(EM_MAKER_NOTE, Locate, 37500, 0, 0)                                                          \
    X(EM_USER_COMMENT, Value, 37510, tiff::Undefined, 0)                                           \
    X(EM_SUBSEC_TIME, Value, 37520, tiff::Ascii, 16)                                               \
    X(EM_SUBSEC_ORIGINAL, Value, 37521, tiff::Ascii, 16)                                           \
    X(EM_SUBSEC_DIGITIZED, Value, 37522, tiff::Ascii, 16)                                          \
    X(EM_FLASHPIX_VERSION, Value, 40960, tiff::Undefined, 5)                                       \
    X(EM_COLOR_SPACE, Value, 40961, tiff::Short, 2)                                                \
    X(EM_PIXEL_X_S, Value, 40962, tiff::Short, 2)                                                  \
    X(EM_PIXEL_Y_S, Value, 40963, tiff::Short, 2)                                                  \
    X(EM_PIXEL_X_L, Value, 40962, tiff::Long, 4)                                                   \
    X(EM_PIXEL_Y_L, Value, 40963, tiff::Long, 4)                                                   \
    X(EM_RELATED_SOUND, Value, 40964, tiff::Ascii, 13)                                             \
    X(EM_FLASH_ENERGY, Value, 41483, tiff::Rational, 8)                                            \
    X(EM_SPATIAL_FREQUENCY, Value, 41484, tiff::Undefined, 128)                                    \
    X(EM_FOCAL_PLANE_X, Value, 41486, tiff::Rational, 8)                                           \
    X(EM_FOCAL_PLANE_Y, Value, 41487, tiff::Rational, 8)                                           \
    X(EM_FOCAL_PLANE_UNIT, Value, 41488, tiff::Short, 2)                                           \
    X(EM_SUBJECT_LOCATION, Value, 41492, tiff::Short, 2)                                           \
    X(EM_EXPOSURE_INDEX, Value, 41493, tiff::Rational, 8)                                          \
    X(EM_SENSING_METHOD, Value, 41495, tiff::Short, 2)                                             \
    X(EM_FILE_SOURCE, Value, 41728, tiff::Undefined, 4)                                            \
    X(EM_SCENE_TYPE, Value, 41729, tiff::Undefined, 4)                                             \
    X(EM_CFA_PATTERN, Value, 41730, tiff::Undefined, 128)                                          \
    X(EM_TAG_41731, Value, 41731, tiff::Rational, 8)                                               \
    X(EM_TAG_41732, Value, 41732, tiff::Rational, 8)                                               \
    X(EM_TAG_41733, Value, 41733, tiff::Rational,                                                  \
      2) /* RATIONAL with capacity 2: never satisfied */                                           \
    X(EM_CUSTOM_RENDERED, Value, 41985, tiff::Short, 2)                                            \
    X(EM_EXPOSURE_MODE, Value, 41986, tiff::Short, 2)                                              \
    X(EM_WHITE_BALANCE, Value, 41987, tiff::Short, 2)                                              \
    X(EM_DIGITAL_ZOOM, Value, 41988, tiff::Rational, 8)                                            \
    X(EM_SCENE_CAPTURE, Value, 41990, tiff::Short, 2)                                              \
    X(EM_GAMMA, Value, 42240, tiff::Rational, 8)                                                   \
    X(EM_ENTER_INTEROP, Enter, 40965, 0, 0)                                                        \
    X(EM_INTEROP_INDEX, Value, 1, tiff::Ascii, 4)                                                  \
    X(EM_INTEROP_VERSION, Value, 2, tiff::Undefined, 4)                                            \
    X(EM_RELATED_WIDTH, Value, 4097, tiff::Short, 2)                                               \
    X(EM_RELATED_HEIGHT, Value, 4098, tiff::Short, 2)                                              \
    X(EM_LEAVE_INTEROP, Leave, 0, 0, 0)                                                            \
    X(EM_LEAVE_EXIF, Leave, 0, 0, 0)                                                               \
    X(EM_NEXT_IFD1, Next, 0, 0, 0)                                                                 \
    X(EM1_IMAGE_WIDTH_S, Value, 256, tiff::Short, 2)                                               \
    X(EM1_IMAGE_LENGTH_S, Value, 257, tiff::Short, 2)                                              \
    X(EM1_IMAGE_WIDTH_L, Value, 256, tiff::Long, 4)                                                \
    X(EM1_IMAGE_LENGTH_L, Value, 257, tiff::Long, 4)                                               \
    X(EM1_BITS_PER_SAMPLE, Value, 258, tiff::Short, 2)                                             \
    X(EM1_PHOTOMETRIC_L, Value, 262, tiff::Long, 2)                                                \
    X(EM1_STRIP_OFFSETS_S, Value, 273, tiff::Short, 2)                                             \
    X(EM1_STRIP_OFFSETS_L, Value, 273, tiff::Long, 4)                                              \
    X(EM1_ORIENTATION, Value, 274, tiff::Short, 2)                                                 \
    X(EM1_SAMPLES_PER_PIXEL, Value, 277, tiff::Short, 2)                                           \
    X(EM1_ROWS_PER_STRIP_S, Value, 278, tiff::Short, 2)                                            \
    X(EM1_ROWS_PER_STRIP_L, Value, 278, tiff::Long, 4)                                             \
    X(EM1_STRIP_COUNTS_S, Value, 279, tiff::Short, 2)                                              \
    X(EM1_STRIP_COUNTS_L, Value, 279, tiff::Long, 4)                                               \
    X(EM1_PLANAR, Value, 284, tiff::Short, 2)                                                      \
    X(EM1_COMPRESSION, Value, 259, tiff::Short, 2)                                                 \
    X(EM1_X_RESOLUTION, Value, 282, tiff::Rational, 8)                                             \
    X(EM1_Y_RESOLUTION, Value, 283, tiff::Rational, 8)                                             \
    X(EM1_RESOLUTION_UNIT, Value, 296, tiff::Short, 2)                                             \
    X(EM1_JPEG_LENGTH, Value, 514, tiff::Long, 4)                                                  \
    X(EM1_JPEG_OFFSET, Value, 513, tiff::Long, 4)                                                  \
    X(EM_NEXT_IFD2, Next, 0, 0, 0)                                                                 \
    X(EM2_IMAGE_WIDTH, Value, 256, tiff::Short, 2)                                                 \
    X(EM2_IMAGE_LENGTH, Value, 257, tiff::Short, 2)                                                \
    X(EM2_BITS_PER_SAMPLE, Value, 258, tiff::Short, 2)                                             \
    X(EM2_COMPRESSION, Value, 259, tiff::Short, 2)                                                 \
    X(EM2_PHOTOMETRIC, Value, 262, tiff::Short, 2)                                                 \
    X(EM2_STRIP_OFFSETS, Value, 273, tiff::Long, 4)                                                \
    X(EM2_SAMPLES_PER_PIXEL, Value, 277, tiff::Short, 2)                                           \
    X(EM2_ROWS_PER_STRIP, Value, 278, tiff::Short, 2)                                              \
    X(EM2_STRIP_COUNTS, Value, 279, tiff::Long, 4)                                                 \
    X(EM2_PLANAR, Value, 284, tiff::Short, 2)                                                      \
    X(EM2_KIND, Value, 50649, tiff::Long, 4)                                                       \
    X(EM_NEXT_IFD3, Next, 0, 0, 0)                                                                 \
    X(EM3_COMPRESSION, Value, 259, tiff::Short, 2)                                                 \
    X(EM3_STRIP_OFFSETS, Value, 273, tiff::Long, 4)                                                \
    X(EM3_STRIP_COUNTS, Value, 279, tiff::Long, 4)                                                 \
    X(EM3_TAG_50648, Value, 50648, tiff::Long, 4)                                                  \
    X(EM3_CFA_PATTERN, Value, 50656, tiff::Long, 4)                                                \
    X(EM3_SLICES, Value, 50752, tiff::Short, 6)                                                    \
    X(EM_END, End, 0, 0, 0)

// Entries of the maker-note list, in list order, named by maker-note tag.
#define KV_PARSE_MAKER_NOTE_REQUESTS(X)                                                            \
    X(MN_0001, Value, 1, tiff::Short,                                                              \
      92) /* shot values, u16 array whose element 0 claims its byte size */                        \
    X(MN_0002, Value, 2, tiff::Short, 8) /* focal values */                                        \
    X(MN_0003, Value, 3, tiff::Short, 8)                                                           \
    X(MN_0004, Value, 4, tiff::Short,                                                              \
      66) /* shot values, u16 array whose element 0 claims its byte size */                        \
    X(MN_0005, Value, 5, tiff::Short, 12)                                                          \
    X(MN_0006, Value, 6, tiff::Ascii, 32) /* image type text */                                    \
    X(MN_0007, Value, 7, tiff::Ascii, 23) /* firmware text */                                      \
    X(MN_0008, Value, 8, tiff::Long, 4)   /* file number */                                        \
    X(MN_0009, Value, 9, tiff::Ascii, 32) /* owner name */                                         \
    X(MN_000F, Value, 15, tiff::Short, 0)                                                          \
    X(MN_000C, Value, 12, tiff::Long, 4)                                                           \
    X(MN_0011, Value, 17, tiff::Short, 8) /* movie values */                                       \
    X(MN_0010, Value, 16, tiff::Long, 4)  /* camera model identifier */                            \
    X(MN_0013, Value, 19, tiff::Short, 8)                                                          \
    X(MN_0015, Value, 21, tiff::Long, 4)                                                           \
    X(MN_0016, Value, 22, tiff::Long, 4)  /* rotation */                                           \
    X(MN_0012, Value, 18, tiff::Short, 0) /* image size, AF geometry */                            \
    X(MN_0019, Value, 25, tiff::Short, 2)                                                          \
    X(MN_0080, Value, 128, tiff::Long, 4)                                                          \
    X(MN_0081, Value, 129, tiff::Long, 4)                                                          \
    X(MN_0090, Value, 144, tiff::Short, 0)                                                         \
    X(MN_0091, Value, 145, tiff::Short, 0)                                                         \
    X(MN_0092, Value, 146, tiff::Short, 0)                                                         \
    X(MN_0093, Value, 147, tiff::Short, 0)                                                         \
    X(MN_0094, Value, 148, tiff::Undefined, 0) /* AF in-focus mask */                              \
    X(MN_00A0, Value, 160, tiff::Short, 0)                                                         \
    X(MN_00A1, Value, 161, tiff::Short, 0)                                                         \
    X(MN_00A2, Value, 162, tiff::Short, 0)                                                         \
    X(MN_00A3, Value, 163, tiff::Short, 0)                                                         \
    X(MN_00A4, Value, 164, tiff::Short, 0)                                                         \
    X(MN_00B0, Value, 176, tiff::Short, 0)                                                         \
    X(MN_00B1, Value, 177, tiff::Short, 0)                                                         \
    X(MN_00B2, Value, 178, tiff::Short, 0)                                                         \
    X(MN_00B3, Value, 179, tiff::Short, 0)                                                         \
    X(MN_00AE, Value, 174, tiff::Short, 0)                                                         \
    X(MN_00B4, Value, 180, tiff::Short, 0)                                                         \
    X(MN_00B5, Value, 181, tiff::Short, 0)                                                         \
    X(MN_0083, Value, 131, tiff::Long, 4)                                                          \
    X(MN_0003_AGAIN, Value, 3, tiff::Short, 8) /* a second request of tag 3 */                     \
    X(MN_00D0, Value, 208, tiff::Long, 4)                                                          \
    X(MN_00AA, Value, 170, tiff::Short, 0)                                                         \
    X(MN_00E0, Value, 224, tiff::Short, 0)                                                         \
    X(MN_4001, Value, 16385, tiff::Short, 0)                                                       \
    X(MN_4002, Value, 16386, tiff::Short, 0)                                                       \
    X(MN_4003, Value, 16387, tiff::Short, 0)                                                       \
    X(MN_4004, Value, 16388, tiff::Short, 0)                                                       \
    X(MN_END, End, 0, 0, 0)

// Each enumerator is the index of its entry, because this enum, the tag array and the request
// table all expand the same macro: EM_IMAGE_WIDTH_S is 0, EM_IMAGE_LENGTH_S is 1, EM_IMAGE_WIDTH_L
// is 2. The last name is the number of entries, EM_END included, and serves both as array size and
// as the "no entry" value of the lookups below. Inserting a row shifts all indices after it, so
// code must use the names and not their numbers.
enum kvParseExifMainReq : uint16_t {
// Keeps only the name and ends in a comma, which is why the count can follow the expanded list
// directly.
#define KV_PARSE_EXIF_REQUEST_NAME(name, kind, tag, type, capacity) name,
    KV_PARSE_EXIF_MAIN_REQUESTS(KV_PARSE_EXIF_REQUEST_NAME) kvParseExifMainCount
};
// Indices follow the order of the rows, not of the tags: MN_000F is 9 and stands before MN_000C,
// which is 10. An index therefore cannot be worked out from a tag. Tag 3 is requested twice and
// has two indices, MN_0003 and MN_0003_AGAIN, each with bytes of its own in the area.
enum kvParseMakerNoteReq : uint16_t {
    KV_PARSE_MAKER_NOTE_REQUESTS(KV_PARSE_EXIF_REQUEST_NAME) kvParseMakerNoteCount
#undef KV_PARSE_EXIF_REQUEST_NAME
};

// The tags of the entries, in list order (0 for entries without one).
#define KV_PARSE_EXIF_REQUEST_TAG(name, kind, tag, type, capacity) tag,
// Parallel to the main list, for searching it by tag. A tag alone does not identify an entry: 256
// occurs five times, as SHORT and LONG in IFD0, as both again in IFD1, and once in IFD2. Enter and
// Locate entries keep the tag they act on, such as 34665 or 37500, while Leave, Next and End have
// 0. The array has to be constexpr because the lookup table below is computed from it.
inline constexpr uint16_t kvParseExifMainTags[kvParseExifMainCount] = {
    KV_PARSE_EXIF_MAIN_REQUESTS(KV_PARSE_EXIF_REQUEST_TAG)};
// Here only the End entry has tag 0. Tag 3 occurs at two places, so a lookup by tag can yield only
// one of its two entries.
inline constexpr uint16_t kvParseMakerNoteTags[kvParseMakerNoteCount] = {
    KV_PARSE_MAKER_NOTE_REQUESTS(KV_PARSE_EXIF_REQUEST_TAG)};
#undef KV_PARSE_EXIF_REQUEST_TAG

// The entries that read a property's tag: of the main list (its directory
// comes first in list order), and of the maker-note list (its own tag, or
// the array holding it); the list's count when the list does not read it.
inline constexpr PropertyTable<uint16_t> kvParseExifMainRequestOfId =
    tabulate([](uint16_t id) { return mainExifSlotOf(kvParseExifMainTags, id); },
             uint16_t{kvParseExifMainCount});
// Works in two steps, from property to maker-note tag and from tag to index. Properties held in
// the same array thus share one entry, and the caller still has to pick its element out of the
// value. A property stored under tag 7 gets index 6, the place of MN_0007.
inline constexpr PropertyTable<uint16_t> kvParseMakerNoteRequestOfId =
    tabulate([](uint16_t id) { return exifSlotOf(kvParseMakerNoteTags, makerNoteTagOf(id)); },
             uint16_t{kvParseMakerNoteCount});

// The result may be kvParseExifMainCount, which is one past the last entry. Compare it with the
// count or go through entry(), which turns it into null; operator[] and found() would read beyond
// the list. The cast itself is valid for this value too, since the count is an enumerator of the
// same enum.
constexpr kvParseExifMainReq exifMainRequestOf(uint16_t propertyId) {
    return static_cast<kvParseExifMainReq>(kvParseExifMainRequestOfId[propertyId]);
}
// The same contract with kvParseMakerNoteCount as the "not read" value. The typed result matters:
// the two enums do not convert into each other, so an index of this list cannot be given to
// operator[] of the main list. The parameter of entry() is a plain uint16_t and accepts either, so
// there the caller must keep the lists apart.
constexpr kvParseMakerNoteReq makerNoteRequestOf(uint16_t propertyId) {
    return static_cast<kvParseMakerNoteReq>(kvParseMakerNoteRequestOfId[propertyId]);
}

// Bytes of the two data areas: the values of the fixed-capacity requests and
// one pointer for each request the walker allocates.
constexpr uint32_t kvParseExifMainAllocated = 3;
// 1442 is the sum of the fixed capacities in the main list, and the three allocated entries are
// EM_ICC_PROFILE, EM_IPTC and EM_USER_COMMENT. With 8-byte pointers the area takes 1442 + 24 =
// 1466 bytes, with 4-byte pointers 1454. A new row with a fixed capacity must raise the 1442 by
// that capacity, and a new Value row of capacity 0 must raise the count of allocated entries by
// one.
constexpr uint32_t kvParseExifMainAreaSize =
    1442 + kvParseExifMainAllocated * static_cast<uint32_t>(sizeof(void *));
// Counts the rows of capacity 0. Turning such a row into one with a fixed capacity changes two
// numbers: giving MN_0012 a capacity of 16 would make this 24 and the 335 below 351.
constexpr uint32_t kvParseMakerNoteAllocated = 25;
// The fixed capacities add up to 335, of which MN_0001 with 92 and MN_0004 with 66 take nearly
// half. With 8-byte pointers the area is 335 + 200 = 535 bytes, with 4-byte pointers 435.
constexpr uint32_t kvParseMakerNoteAreaSize =
    335 + kvParseMakerNoteAllocated * static_cast<uint32_t>(sizeof(void *));

// (Re)builds a list over its zero-filled data area, with every found word 0.
// Blocks of an earlier walk must have been freed.
void kvParseInitExifMainList(kvlExifRequest *list, uint8_t *area);
// Both arguments are bare pointers whose extent cannot be checked: list needs
// kvParseMakerNoteCount entries, and area needs kvParseMakerNoteAreaSize bytes aligned for a
// pointer. The entries keep addresses into the area, so it must stay in place for as long as the
// list is used. Blocks still held in the slots would be lost, because the area is zeroed.
void kvParseInitMakerNoteList(kvlExifRequest *list, uint8_t *area);

// Frees every block a walk allocated for the list and clears its slot.
void kvParseFreeExifMainValues(kvlExifRequest *list);
// Reaches the blocks through the addresses in the list, so the list must have been built by the
// matching init function and its area must still exist. Values of fixed capacity stay as they are,
// and so do the found words; an entry can still say found after its block is gone. Rebuild the
// list before using it again.
void kvParseFreeMakerNoteValues(kvlExifRequest *list);

// A list with its area, built cleared and freed at the end of the scope.
// reset() frees what a walk allocated and clears everything for another walk.
template <class Index, uint16_t Count, uint32_t AreaSize, void (*Init)(kvlExifRequest *, uint8_t *),
          void (*Free)(kvlExifRequest *)>
struct kvParseExifRequestList {
    // One entry for each row, the End entry included. The dest fields hold absolute addresses into
    // area below, which ties the two members of an object together.
    kvlExifRequest list[Count];
    // The alignment is for the pointer slots at the front; a plain byte array would promise none.
    // It does not carry over to the values behind them, which are packed: with 8-byte pointers
    // EM_DATE_TIME starts at 324 and takes 21 bytes, so EM_ARTIST starts at 345 and the RATIONAL
    // of EM_WHITE_POINT at 409. Numbers are therefore to be copied out with memcpy, not read
    // through a cast pointer.
    alignas(void *) uint8_t area[AreaSize];

    // Neither member has an initialiser, as Init writes all entries and zeroes the whole area. The
    // slots are null from then on, so the destructor has no block to release if no walk takes
    // place. Init and Free must belong to the same table as Count and AreaSize; the two aliases at
    // the end put the matching sets together.
    kvParseExifRequestList() { Init(list, area); }
    // Releases the blocks on each way out of the scope, early returns included. A pointer taken
    // from a slot, or into the area, must not be used after that; data needed for longer has to be
    // copied first.
    ~kvParseExifRequestList() { Free(list); }
    // A member-wise copy would carry dest addresses that still point into the area of the
    // original, and its slots would name the same blocks, so that both destructors would free
    // them. Declaring this also suppresses the implicit move, so pass lists by reference.
    kvParseExifRequestList(const kvParseExifRequestList &) = delete;
    // Assignment would, besides that, overwrite the slots of the target and lose the blocks it
    // holds.
    kvParseExifRequestList &operator=(const kvParseExifRequestList &) = delete;

    // Lets one object serve several walks. Pointers obtained from the earlier walk are invalid
    // afterwards, and values in the area read as zero until the next walk fills them.
    void reset() {
        // Has to come before Init, which zeroes the slots and with them the only record of the
        // allocated blocks.
        Free(list);
        // Rebuilding also sets the found words back to 0, so a value from the previous walk cannot
        // pass for one of the next.
        Init(list, area);
    }
    // The Index type keeps out plain integers and the indices of the other list at compile time.
    // There is no check of the range, and the count is itself an enumerator of that type, so a
    // result of exifMainRequestOf or makerNoteRequestOf must be compared with the count first.
    kvlExifRequest &operator[](Index i) { return list[i]; }
    // For readers that hold a const reference. The const covers the entry only: dest is an address
    // stored as an integer, so the bytes it leads to are not protected by it.
    const kvlExifRequest &operator[](Index i) const { return list[i]; }
    // Ask this before using a value. The area is zero-filled, so an entry that was not found looks
    // just like one whose stored value is 0. For a tag requested as both SHORT and LONG, such as
    // EM_PIXEL_X_S and EM_PIXEL_X_L, both entries need asking, as each has its own found word and
    // its own bytes. The index must be below Count, as for operator[].
    bool found(Index i) const { return list[i].found != 0; }
    // The entry at an index; null beyond the list.
    const kvlExifRequest *entry(uint16_t i) const { return i < Count ? &list[i] : nullptr; }
};

using kvParseExifMainRequests =
    kvParseExifRequestList<kvParseExifMainReq, kvParseExifMainCount, kvParseExifMainAreaSize,
                           kvParseInitExifMainList, kvParseFreeExifMainValues>;
using kvParseMakerNoteRequests =
    kvParseExifRequestList<kvParseMakerNoteReq, kvParseMakerNoteCount, kvParseMakerNoteAreaSize,
                           kvParseInitMakerNoteList, kvParseFreeMakerNoteValues>;

} // namespace kv::parse

#endif
