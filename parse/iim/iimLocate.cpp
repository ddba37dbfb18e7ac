#include "iimLocate.h"

#include "exifEntryPoints.h"
#include "kvlByteOrder.h"
#include "probeIo.h"
#include "tiffProbes.h"
#include "tiffTags.h"

#include <cstring>

namespace {

constexpr kvlResult kNoData = kvParseResult(PROPERTIES_UNAVAILABLE);
constexpr kvlResult kNoPlace = kvParseResult(FILE_DATA_CORRUPT);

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
    if (kvParseReadTiffMakeModel(istream, model, make) != PARSE_ST_OK) return false;
    return std::strcmp(make, "Tavex") == 0 &&
           (std::strcmp(model, "ORV M3300K") == 0 || std::strcmp(model, "ORV M7700K") == 0);
}

} // namespace

kvParseStatus kvParseProbeFor(kvParseInternalStream *istream, kvlProbedFile *file) {
    const kvParseStatus status = file->probe();
    if (file->stream.keptError != 0) istream->keptError = file->stream.keptError;
    return status;
}

kvlResult kvParseLocateTiffTag(kvParseInternalStream *istream, uint16_t tag, uint16_t type,
                               uint32_t *position, uint32_t *count) {
    uint8_t header[8];
    kvParseStatus status = kvParseReadAt(istream, 0, header, sizeof header);
    if (status != PARSE_ST_OK) return hostOr(istream, kvParseMapStatus(status));
    bool bigEndian;
    if (!kvParseOrderMark(header, &bigEndian)) return kvParseResult(FILE_FORMAT_UNRECOGNIZED);
    kvlExifRequest list[] = {kvParseExifRequest(EXIF_REQ_LOCATE, tag, type),
                             kvParseExifRequest(EXIF_REQ_END)};
    const kvlResult result = kvParseStreamProperty(istream, kvlGetU32Order(header + 4, bigEndian),
                                                   bigEndian ? 1 : 0, list);
    if (result != 0) return hostOr(istream, result);
    if (!list[0].found) return kNoData;
    *position = static_cast<uint32_t>(list[0].dest);
    *count = list[0].size;
    return 0;
}

kvlResult kvParseLocateIim(kvParseInternalStream *istream, uint32_t *position, uint32_t *count,
                           uint16_t *type, kvlExifBuffer *copy) {
    uint16_t container;
    kvParseStatus probed;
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

    bool tiff = probed == PARSE_ST_OK && isTiffContainer(container);
    if (probed != PARSE_ST_OK) {
        tiff = isPlainTavexTiff(istream);
        if (!tiff) return hostOr(istream, kNoPlace);
    }
    if (tiff) return kvParseLocateTiffTag(istream, kvlTagIptc, TIFF_BYTE, position, count);
    if (container == CONTAINER_EXIF_JPEG) return kNoData;
    return kNoPlace;
}
