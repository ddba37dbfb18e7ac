#include "iccProfile.h"

#include "heapObject.h"
#include "ifdWalk.h"
#include "tiffTags.h"
#include "iimLocate.h"

#include <cstring>

namespace {

constexpr kvlResult kNoProfile = kvParseResult(PROPERTIES_UNAVAILABLE);

bool isHeapContainer(uint16_t c) {
    return c == CONTAINER_TIFF_HEAP || c == CONTAINER_JPEG_HEAP || c == CONTAINER_TRW;
}

// Heap files: the maker from record 0x080A and tag 0xB4's value from record 0x10B4.
kvParseStatus gatherHeap(const kvlHeapObject &heap, kvParseColorSpaceFacts *facts) {
    uint32_t format[2] = {};
    uint32_t image[7] = {};
    char names[64] = {};
    uint16_t b4 = 0;
    kvlHeapRequest list[] = {{0x1803, 1, format, sizeof format}, {0x1810, 1, image, sizeof image},
                             {0x2807, 1, nullptr, 0},           {0x080A, 1, names, sizeof names},
                             {0, 0, nullptr, 0},                {0x300B, 1, nullptr, 0},
                             {0x10B4, 1, &b4, sizeof b4},       {0, 0, nullptr, 0},
                             {0, 0, nullptr, 0}};
    kvlHeapRequest *cursor = list;
    const kvParseStatus status = kvParseHeapWalk(heap, &cursor);
    if (status != PARSE_ST_OK) return status;
    const kvlHeapRequest &namesRecord = list[3], &b4Record = list[6];
    facts->maker = namesRecord.found != 0 && (std::strncmp(names, "TAVEX", 5) == 0 ||
                                              std::strncmp(names, "Tavex", 5) == 0);
    if (b4Record.found != 0 && b4Record.size >= sizeof b4) facts->mnB4 = b4;
    return PARSE_ST_OK;
}

uint16_t spaceOf(uint16_t v) {
    return v == 1 ? KVL_COLOR_SPACE_SRGB : v == 2 ? KVL_COLOR_SPACE_ADOBE_RGB : 0;
}

// The colour space the camera was set to; 0 when the file does not say.
uint16_t cameraSpace(const kvParseColorSpaceFacts &f) {
    if (f.mnA0.present() && !f.mn4003.present())
        return f.mnA0.at(10) == 4 ? KVL_COLOR_SPACE_ADOBE_RGB : KVL_COLOR_SPACE_SRGB;
    if (f.mnA0.present()) {
        const uint32_t k = f.mnA0.at(10);
        return k >= 1 && k <= 7 ? spaceOf(kvParseSourceU16(f.mn4003, 3 * k)) : 0;
    }
    if (f.mnB4) return spaceOf(*f.mnB4);
    return 0;
}

// The colour space of the development settings; 0 when the file does not say.
uint16_t developSpace(const kvParseColorSpaceFacts &f) {
    if (f.developSpace > 0) return static_cast<uint16_t>(f.developSpace);
    if (f.mnB1.present() && f.mnB0.present() && f.mnB0.at(1) != 0)
        return f.mnB1.at(10) == 4 ? KVL_COLOR_SPACE_ADOBE_RGB : KVL_COLOR_SPACE_SRGB;
    return 0;
}

bool isRawFile(const kvParseColorSpaceFacts &f) {
    return f.container == CONTAINER_TRW || f.container == CONTAINER_TR2 ||
           f.container == CONTAINER_JPEG_TR2 ||
           (f.container == CONTAINER_EXIF_TIFF && f.rawExifTiff);
}

} // namespace

kvlResult kvParseLocateIcc(kvParseInternalStream *istream, uint32_t *position, uint32_t *length,
                           uint16_t *type) {
    uint16_t container;
    kvParseStatus status;
    {
        kvlProbedFile probed(istream->outer);
        status = kvParseProbeFor(istream, &probed);
        container = probed.container;
    }
    if (type != nullptr) *type = container;
    if (istream->keptError != 0) return static_cast<kvlResult>(istream->keptError);
    if (status != PARSE_ST_OK) return kvParseMapStatus(status);
    if (container == CONTAINER_TIFF_HEAP || container == CONTAINER_EXIF_TIFF ||
        container == CONTAINER_TIFF16)
        return kvParseLocateTiffTag(istream, kvlTagIccProfile, TIFF_UNDEFINED, position, length);
    return kNoProfile;
}

uint16_t kvParseColorSpaceFromFacts(const kvParseColorSpaceFacts &f, uint16_t rawFirst,
                                    uint16_t strictUncalibrated) {
    const uint16_t c = cameraSpace(f);
    const uint16_t v = developSpace(f);
    if (isRawFile(f)) {
        if (rawFirst == 0 && v != 0) return v;
        if (c != 0) return c;
        if (f.colorSpaceTag) {
            if (*f.colorSpaceTag == 1) return KVL_COLOR_SPACE_SRGB;
            if (*f.colorSpaceTag == 0xFFFF) return KVL_COLOR_SPACE_ADOBE_RGB;
            return KVL_COLOR_SPACE_UNDECIDED;
        }
        return f.maker ? KVL_COLOR_SPACE_SRGB : KVL_COLOR_SPACE_UNDECIDED;
    }
    uint16_t decided;
    if (!f.colorSpaceTag) {
        decided = v != 0 ? v : c != 0 ? c : KVL_COLOR_SPACE_UNDECIDED;
    } else if (*f.colorSpaceTag == 1) {
        decided = KVL_COLOR_SPACE_SRGB;
    } else if (*f.colorSpaceTag == 0xFFFF) {
        const bool proven = f.adobeSignature || (f.mnB4 && *f.mnB4 == 2 && f.signatureTags);
        decided = strictUncalibrated == 0 || proven ? KVL_COLOR_SPACE_ADOBE_RGB
                                                    : KVL_COLOR_SPACE_UNDECIDED;
    } else {
        decided = KVL_COLOR_SPACE_UNDECIDED;
    }
    if (f.modelId && (*f.modelId == 0x80000E01u || *f.modelId == 0x71473247u)) return c;
    return decided;
}

uint16_t kvParseDecideColorSpace(kvParseInternalStream *istream, uint32_t colourSpace,
                                 uint16_t rawFirst, uint16_t strictUncalibrated) {
    if (colourSpace != 0 && colourSpace != kvlColorSpaceFromFile)
        return static_cast<uint16_t>(colourSpace);
    kvlProbedFile probed(istream->outer);
    if (kvParseProbeFor(istream, &probed) != PARSE_ST_OK || istream->keptError != 0)
        return KVL_COLOR_SPACE_UNDECIDED;
    kvParseColorSpaceFacts facts;
    facts.container = probed.container;
    if (isHeapContainer(probed.container) &&
        gatherHeap(probed.heap, &facts) != PARSE_ST_OK)
        return KVL_COLOR_SPACE_UNDECIDED;
    return kvParseColorSpaceFromFacts(facts, rawFirst, strictUncalibrated);
}
