// Values that both parse branches prepare for property records from what
// their files hold: heap records (heap files) or Exif tags and maker-note
// tags (the Exif family). Arrays MN1, MN4 and MN93 are MakerArray.
#ifndef KV_PARSE_PROPERTY_VALUES_H
#define KV_PARSE_PROPERTY_VALUES_H

#include "props/propertyRecord.h"

#include <optional>

namespace kv::parse {

#pragma pack(push, 1)
// Payload of PROP_MN1_5 (id 2).
struct kvParseU16Pair {
    uint16_t first;
    uint16_t second;
};
// Payload of PROP_ORIENTATION (id 7).
struct kvParseOrientation {
    int32_t degrees; // 0, 90, 180 or 270
    uint16_t mirrored;
};
// Payload of PROP_MN0002 (id 4): element 1 is the focal length in 1/32 mm.
struct kvParseFocal {
    uint16_t values[4];
};
// Payload of PROP_FOCAL (id 8): focal length and focal-plane resolutions as
// rationals, then the resolution unit.
struct kvParseFocalBlock {
    uint32_t focalNumerator;
    uint32_t focalDenominator;
    uint32_t xNumerator;
    uint32_t xDenominator;
    uint32_t yNumerator;
    uint32_t yDenominator;
    uint16_t unit;
};
#pragma pack(pop)
static_assert(sizeof(kvParseU16Pair) == 4, "id 2 payload");
static_assert(sizeof(kvParseOrientation) == 6, "id 7 payload");
static_assert(sizeof(kvParseFocal) == 8, "id 4 payload");
static_assert(sizeof(kvParseFocalBlock) == 26, "id 8 payload");

// 1 when the file has a camera model identifier that is 0x01C30000 or
// 0x01A52000 or has bit 31 set, else 0.
uint16_t kvParseSpecialModelFlag(bool hasModelId, uint32_t modelId);

// Exif orientation 1..8 as degrees and mirroring; other values (0, 0).
kvParseOrientation kvParseOrientationFromExif(uint16_t value);

// Id 2 of heap files: record 0x1010 as it is; without it, when MN4 is there,
// {1, MN4[9] - 1} or {0, 0} when MN4[9] is 0, whose first value then becomes
// MN1[5] when MN1 holds it; nothing without either.
std::optional<kvParseU16Pair> kvParseHeapIdTwoPair(const ValueView &record1010,
                                                   const MakerArray &mn4, const MakerArray &mn1);
// Id 2 of the Exif family (only with MN1): {MN1[5], MN4[9] - 1 (0 when
// MN4[9] is 0) when MN4 size >= 20, else MN1[6]}.
std::optional<kvParseU16Pair> kvParseExifIdTwoPair(const MakerArray &mn1, const MakerArray &mn4);

// Id 4 from the focal record (4 x u16): with scaleBy32 (heap files of the
// fourth model of group 15) element 1 is first multiplied by 32 within its
// 16 bits; then, when MN1 size >= 52 and MN1[25] != 0, element 1 becomes
// trunc(element1 / MN1[25] x 32 + 0.5) in double precision. A heap file's
// result above 0xFFFF drops the record; the Exif family keeps 16 bits of it.
std::optional<kvParseFocal> kvParsePrepareFocal(const ValueView &focal, const MakerArray &mn1,
                                                bool heapFile, bool scaleBy32);

// Id 12 of heap files from the code MN4[2] (table of standard speeds); 0 for
// none: MN4 size < 6, a code of 0, or MN1[16] neither 0 nor 0x7FFF.
uint16_t kvParseHeapIsoValue(const MakerArray &mn4, const MakerArray &mn1);
// Id 12 of the Exif family: Exif 34855 when present; else, for the models
// of group 13, the speed of the code MN4[2] when MN4 size >= 6 and the code
// is not 0; else 0.
uint32_t kvParseExifIsoValue(const ValueView &isoSpeedTag, const char *modelName,
                             const MakerArray &mn4);

// Id 131 made from MN4 when the file has no rotation of its own: s = MN4[1]
// for special models (MN4 size >= 4), else the high byte of MN4[12] (size >=
// 26); s 0..3 gives 0, 90, 180, 270 degrees; anything else none.
std::optional<uint32_t> kvParseRotationFromMn4(const MakerArray &mn4, uint16_t specialModel);

// Id 9 of heap files: record 0x1026 element 2 when found, else MN1[3] when
// MN1 size >= 8; none for TIFF heap files (file-type codes 3 and 9) and for
// 0xFFFF.
std::optional<uint16_t> kvParseHeapId9(const ValueView &record1026, const MakerArray &mn1,
                                       uint8_t fileType);
// Id 15 of heap files: MN1[4] when MN1 size >= 10, else record 0x1026
// element 0; none when missing.
std::optional<uint16_t> kvParseHeapId15(const MakerArray &mn1, const ValueView &record1026);

} // namespace kv::parse

#endif
