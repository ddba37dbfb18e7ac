#include "iim/iimLocate.h"

#include "exif/ifdWalk.h"
#include "exif/tiffTags.h"
#include "io/positionedIo.h"
#include "jpeg/jpegMarkers.h"
#include "probe/probedFile.h"
#include "probe/tiffProbes.h"
#include "support/kvlByteOrder.h"

#include <algorithm>
#include <cstring>

namespace kv::parse {

const uint8_t kvlIimApp13Signature[24] = {'P', 'h', 'o',  't',  'o', 's', 'h', 'o',
                                          'p', ' ', '3',  '.',  '0', 0,   '8', 'B',
                                          'I', 'M', 0x04, 0x04, 0,   0,   0,   0};

namespace {

constexpr kvlResult kNoData = kvParseResult(PROPERTIES_UNAVAILABLE);
constexpr kvlResult kNoPlace = kvParseResult(FILE_DATA_CORRUPT);
constexpr uint8_t kApp13 = 0xED;
constexpr uint8_t kStartOfScan = 0xDA;

kvlResult hostOr(const kvParseInternalStream *istream, kvlResult result) {
    return istream->keptError != 0 ? static_cast<kvlResult>(istream->keptError) : result;
}

bool isTiffContainer(uint16_t container) {
    return container == CONTAINER_TIFF_HEAP || container == CONTAINER_EXIF_TIFF ||
           container == CONTAINER_TIFF16;
}

// A TIFF the probe does not know but whose make and model name one of the
// maker's older TIFF cameras.
bool isPlainTavexTiff(kvParseInternalStream *istream) {
    char model[32], make[32];
    if (kvParseReadTiffMakeModel(istream, model, make) != Code::OK) return false;
    return std::strcmp(make, "Tavex") == 0 &&
           (std::strcmp(model, "ORV M3300K") == 0 || std::strcmp(model, "ORV M7700K") == 0);
}

// The IIM of an Exif JPEG: the segments before the scan are walked by their
// lengths; the first APP13 whose payload opens with the IIM resource head
// holds it.
kvlResult locateJpegIim(kvParseInternalStream *istream, uint32_t *position, uint32_t *count) {
    kvlScopedBufReader reader(istream);
    if (reader.openStatus() != Code::OK)
        return hostOr(istream, kvParseMapStatus(reader.openStatus()));
    kvlBufReader *r = reader.get();
    if (kvlBufSeekTo(r, 0) != Code::OK) return hostOr(istream, kNoData);
    for (;;) {
        uint8_t marker;
        if (kvParseNextMarker(r, &marker) != Code::OK) return hostOr(istream, kNoData);
        if (marker == JPEG_EOI || marker == kStartOfScan) return kNoData;
        if (kvParseIsStandaloneMarker(marker)) continue;
        const uint32_t lengthAt = kvlBufTell(r);
        uint16_t length;
        if (kvlBufReadU16BE(r, &length) != Code::OK) return hostOr(istream, kNoData);
        const uint64_t end = uint64_t{lengthAt} + length;
        if (length < 2 || end > reader.size()) return kNoData;
        const uint32_t payload = length - 2u;
        if (marker == kApp13 && payload >= kvlIimApp13HeadSize) {
            uint8_t head[kvlIimApp13HeadSize];
            if (kvlBufRead(r, sizeof head, head) != Code::OK) return hostOr(istream, kNoData);
            if (std::memcmp(head, kvlIimApp13Signature, sizeof kvlIimApp13Signature) == 0) {
                *position = lengthAt + 2 + kvlIimApp13HeadSize;
                *count = std::min<uint32_t>(kvlGetU16BE(head + sizeof kvlIimApp13Signature),
                                            payload - kvlIimApp13HeadSize);
                return 0;
            }
        }
        if (kvlBufSeekTo(r, static_cast<uint32_t>(end)) != Code::OK)
            return hostOr(istream, kNoData);
    }
}

} // namespace

kvlResult kvParseLocateIim(kvParseInternalStream *istream, uint32_t *position, uint32_t *count,
                           uint16_t *type, kvlExifBuffer *copy) {
    uint16_t container;
    Status probed;
    {
        kvlProbedFile file(istream->outer);
        probed = kvParseProbeFor(istream, &file);
        container = file.container;
        if (copy != nullptr) {
            *copy = file.exif;
            file.exif = kvlExifBuffer{};
        }
    }
    if (type != nullptr) *type = container;
    if (istream->keptError != 0) return static_cast<kvlResult>(istream->keptError);

    bool tiff = probed == Code::OK && isTiffContainer(container);
    if (probed != Code::OK) {
        tiff = isPlainTavexTiff(istream);
        if (!tiff) return hostOr(istream, kNoPlace);
    }
    if (tiff) return kvParseLocateTiffTag(istream, kvlTagIptc, TIFF_BYTE, position, count);
    if (container == CONTAINER_EXIF_JPEG) return locateJpegIim(istream, position, count);
    return kNoPlace;
}

} // namespace kv::parse
