// The two request lists through which the image-file parser reads an
// Exif-family file: the main list (IFD0 with its Exif and Interop
// directories, IFD1 to IFD3) and the maker-note list. Each is one fixed table
// over one data area. The main list is an interface: the Exif record writer
// takes its inputs from it by the indices named here, so the table keeps its
// order, also the entries that can never be satisfied (IFD1 tag 262 as LONG
// and tag 41733 as RATIONAL, each with a capacity smaller than one element).
#ifndef KV_PARSE_EXIF_REQUESTS_H
#define KV_PARSE_EXIF_REQUESTS_H

#include "kvlTypes.h"

namespace kv::parse {

// Entries of the main list, in list order. EM_ is IFD0 and its
// sub-directories, EM1_ IFD1, EM2_ IFD2, EM3_ IFD3; _S and _L are the SHORT
// and LONG forms of one tag.
enum kvParseExifMainReq : uint16_t {
    EM_IMAGE_WIDTH_S,  // 256
    EM_IMAGE_LENGTH_S, // 257
    EM_IMAGE_WIDTH_L,
    EM_IMAGE_LENGTH_L,
    EM_BITS_PER_SAMPLE,       // 258
    EM_COMPRESSION,           // 259
    EM_DESCRIPTION,           // 270
    EM_MAKE,                  // 271
    EM_MODEL,                 // 272
    EM_ORIENTATION,           // 274
    EM_SAMPLES_PER_PIXEL,     // 277
    EM_X_RESOLUTION,          // 282
    EM_Y_RESOLUTION,          // 283
    EM_RESOLUTION_UNIT,       // 296
    EM_TRANSFER_FUNCTION,     // 301
    EM_SOFTWARE,              // 305
    EM_DATE_TIME,             // 306
    EM_ARTIST,                // 315
    EM_WHITE_POINT,           // 318
    EM_PRIMARIES,             // 319
    EM_YCBCR_COEFFICIENTS,    // 529
    EM_YCBCR_POSITIONING,     // 531
    EM_REFERENCE_BLACK_WHITE, // 532
    EM_COPYRIGHT,             // 33432
    EM_ICC_PROFILE,           // 34675 (allocated)
    EM_IPTC,                  // 33723 (allocated)
    EM_ENTER_EXIF,            // 34665
    EM_EXPOSURE_TIME,         // 33434
    EM_FNUMBER,               // 33437
    EM_EXPOSURE_PROGRAM,      // 34850
    EM_SPECTRAL_SENSITIVITY,  // 34852
    EM_ISO_SPEED,             // 34855
    EM_OECF,                  // 34856
    EM_EXIF_VERSION,          // 36864
    EM_DATE_ORIGINAL,         // 36867
    EM_DATE_DIGITIZED,        // 36868
    EM_COMPONENTS,            // 37121
    EM_COMPRESSED_BPP,        // 37122
    EM_SHUTTER_SPEED,         // 37377
    EM_APERTURE,              // 37378
    EM_BRIGHTNESS,            // 37379
    EM_EXPOSURE_BIAS,         // 37380
    EM_MAX_APERTURE,          // 37381
    EM_SUBJECT_DISTANCE,      // 37382
    EM_METERING_MODE,         // 37383
    EM_LIGHT_SOURCE,          // 37384
    EM_FLASH,                 // 37385
    EM_FOCAL_LENGTH,          // 37386
    EM_MAKER_NOTE,            // 37500, located
    EM_USER_COMMENT,          // 37510 (allocated)
    EM_SUBSEC_TIME,           // 37520
    EM_SUBSEC_ORIGINAL,       // 37521
    EM_SUBSEC_DIGITIZED,      // 37522
    EM_FLASHPIX_VERSION,      // 40960
    EM_COLOR_SPACE,           // 40961
    EM_PIXEL_X_S,             // 40962
    EM_PIXEL_Y_S,             // 40963
    EM_PIXEL_X_L,
    EM_PIXEL_Y_L,
    EM_RELATED_SOUND,     // 40964
    EM_FLASH_ENERGY,      // 41483
    EM_SPATIAL_FREQUENCY, // 41484
    EM_FOCAL_PLANE_X,     // 41486
    EM_FOCAL_PLANE_Y,     // 41487
    EM_FOCAL_PLANE_UNIT,  // 41488
    EM_SUBJECT_LOCATION,  // 41492
    EM_EXPOSURE_INDEX,    // 41493
    EM_SENSING_METHOD,    // 41495
    EM_FILE_SOURCE,       // 41728
    EM_SCENE_TYPE,        // 41729
    EM_CFA_PATTERN,       // 41730
    EM_TAG_41731,
    EM_TAG_41732,
    EM_TAG_41733,       // RATIONAL with capacity 2: never satisfied
    EM_CUSTOM_RENDERED, // 41985
    EM_EXPOSURE_MODE,   // 41986
    EM_WHITE_BALANCE,   // 41987
    EM_DIGITAL_ZOOM,    // 41988
    EM_SCENE_CAPTURE,   // 41990
    EM_GAMMA,           // 42240
    EM_ENTER_INTEROP,   // 40965
    EM_INTEROP_INDEX,   // 1
    EM_INTEROP_VERSION, // 2
    EM_RELATED_WIDTH,   // 4097
    EM_RELATED_HEIGHT,  // 4098
    EM_LEAVE_INTEROP,
    EM_LEAVE_EXIF,
    EM_NEXT_IFD1,
    EM1_IMAGE_WIDTH_S,  // 256
    EM1_IMAGE_LENGTH_S, // 257
    EM1_IMAGE_WIDTH_L,
    EM1_IMAGE_LENGTH_L,
    EM1_BITS_PER_SAMPLE, // 258
    EM1_PHOTOMETRIC_L,   // 262 as LONG with capacity 2: never satisfied
    EM1_STRIP_OFFSETS_S, // 273
    EM1_STRIP_OFFSETS_L,
    EM1_ORIENTATION,       // 274
    EM1_SAMPLES_PER_PIXEL, // 277
    EM1_ROWS_PER_STRIP_S,  // 278
    EM1_ROWS_PER_STRIP_L,
    EM1_STRIP_COUNTS_S, // 279
    EM1_STRIP_COUNTS_L,
    EM1_PLANAR,          // 284
    EM1_COMPRESSION,     // 259
    EM1_X_RESOLUTION,    // 282
    EM1_Y_RESOLUTION,    // 283
    EM1_RESOLUTION_UNIT, // 296
    EM1_JPEG_LENGTH,     // 514
    EM1_JPEG_OFFSET,     // 513
    EM_NEXT_IFD2,
    EM2_IMAGE_WIDTH,       // 256
    EM2_IMAGE_LENGTH,      // 257
    EM2_BITS_PER_SAMPLE,   // 258
    EM2_COMPRESSION,       // 259
    EM2_PHOTOMETRIC,       // 262
    EM2_STRIP_OFFSETS,     // 273
    EM2_SAMPLES_PER_PIXEL, // 277
    EM2_ROWS_PER_STRIP,    // 278
    EM2_STRIP_COUNTS,      // 279
    EM2_PLANAR,            // 284
    EM2_KIND,              // 50649
    EM_NEXT_IFD3,
    EM3_COMPRESSION,   // 259
    EM3_STRIP_OFFSETS, // 273
    EM3_STRIP_COUNTS,  // 279
    EM3_TAG_50648,
    EM3_CFA_PATTERN, // 50656
    EM3_SLICES,      // 50752
    EM_END,
    kvParseExifMainCount
};

// Entries of the maker-note list, in list order, named by maker-note tag.
enum kvParseMakerNoteReq : uint16_t {
    MN_0001, // shot values, u16 array whose element 0 claims its byte size
    MN_0002, // focal values
    MN_0003,
    MN_0004, // shot values, u16 array whose element 0 claims its byte size
    MN_0005,
    MN_0006, // image type text
    MN_0007, // firmware text
    MN_0008, // file number
    MN_0009, // owner name
    MN_000F,
    MN_000C,
    MN_0011, // movie values
    MN_0010, // camera model identifier
    MN_0013,
    MN_0015,
    MN_0016, // rotation
    MN_0012, // image size, AF geometry
    MN_0019,
    MN_0080,
    MN_0081,
    MN_0090,
    MN_0091,
    MN_0092,
    MN_0093,
    MN_0094, // AF in-focus mask
    MN_00A0,
    MN_00A1,
    MN_00A2,
    MN_00A3,
    MN_00A4,
    MN_00B0,
    MN_00B1,
    MN_00B2,
    MN_00B3,
    MN_00AE,
    MN_00B4,
    MN_00B5,
    MN_0083,
    MN_0003_AGAIN, // a second request of tag 3
    MN_00D0,
    MN_00AA,
    MN_00E0,
    MN_4001,
    MN_4002,
    MN_4003,
    MN_4004,
    MN_END,
    kvParseMakerNoteCount
};

// Bytes of the two data areas: the values of the fixed-capacity requests and
// one pointer for each request the walker allocates.
constexpr uint32_t kvParseExifMainAllocated = 3;
constexpr uint32_t kvParseExifMainAreaSize =
    1442 + kvParseExifMainAllocated * static_cast<uint32_t>(sizeof(void *));
constexpr uint32_t kvParseMakerNoteAllocated = 25;
constexpr uint32_t kvParseMakerNoteAreaSize =
    335 + kvParseMakerNoteAllocated * static_cast<uint32_t>(sizeof(void *));

// The tag an entry looks for (0 for entries without one).
uint16_t kvParseExifMainTag(uint16_t index);
uint16_t kvParseMakerNoteTag(uint16_t index);

// (Re)builds a list over its zero-filled data area, with every found word 0.
// Blocks of an earlier walk must have been freed.
void kvParseInitExifMainList(kvlExifRequest *list, uint8_t *area);
void kvParseInitMakerNoteList(kvlExifRequest *list, uint8_t *area);

// Frees every block a walk allocated for the list and clears its slot.
void kvParseFreeExifMainValues(kvlExifRequest *list);
void kvParseFreeMakerNoteValues(kvlExifRequest *list);

// A list with its area, built cleared and freed at the end of the scope.
// reset() frees what a walk allocated and clears everything for another walk.
template <class Index, uint16_t Count, uint32_t AreaSize, void (*Init)(kvlExifRequest *, uint8_t *),
          void (*Free)(kvlExifRequest *)>
struct kvParseExifRequestList {
    kvlExifRequest list[Count];
    alignas(void *) uint8_t area[AreaSize];

    kvParseExifRequestList() { Init(list, area); }
    ~kvParseExifRequestList() { Free(list); }
    kvParseExifRequestList(const kvParseExifRequestList &) = delete;
    kvParseExifRequestList &operator=(const kvParseExifRequestList &) = delete;

    void reset() {
        Free(list);
        Init(list, area);
    }
    kvlExifRequest &operator[](Index i) { return list[i]; }
    const kvlExifRequest &operator[](Index i) const { return list[i]; }
    bool found(Index i) const { return list[i].found != 0; }
};

using kvParseExifMainRequests =
    kvParseExifRequestList<kvParseExifMainReq, kvParseExifMainCount, kvParseExifMainAreaSize,
                           kvParseInitExifMainList, kvParseFreeExifMainValues>;
using kvParseMakerNoteRequests =
    kvParseExifRequestList<kvParseMakerNoteReq, kvParseMakerNoteCount, kvParseMakerNoteAreaSize,
                           kvParseInitMakerNoteList, kvParseFreeMakerNoteValues>;

} // namespace kv::parse

#endif
