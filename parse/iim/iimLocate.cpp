#include "iim/iimLocate.h"

#include "exif/ifdWalk.h"
#include "exif/tiffTags.h"
#include "jpeg/jpegMarkers.h"
#include "probe/probedFile.h"
#include "probe/tiffProbes.h"
#include "support/byteView.h"

#include <algorithm>
#include <cstring>

namespace kv::parse {

const uint8_t kvlIimApp13Signature[24] = {'P', 'h', 'o',  't',  'o', 's', 'h', 'o',
                                          'p', ' ', '3',  '.',  '0', 0,   '8', 'B',
                                          'I', 'M', 0x04, 0x04, 0,   0,   0,   0};

namespace {

constexpr Code kNoData = Code::PROPERTIES_UNAVAILABLE;
constexpr Code kNoPlace = Code::CORRUPT;
constexpr uint8_t kApp13 = 0xED;
constexpr uint8_t kStartOfScan = 0xDA;
// The resource size, a big-endian u32, in the head that opens the payload.
constexpr uint32_t kResourceSizeAt = 22;

bool isTiffContainer(Container container) {
    return container == Container::TiffHeap || container == Container::ExifTiff ||
           container == Container::Tiff16;
}

// Whether a file the probe does not know is a TIFF whose make and model
// name one of the maker's older TIFF cameras. A file whose make and model
// cannot be read is not one, unless memory to read them could not be had.
Status readPlainTavexTiff(Source &source, bool *tavex) {
    *tavex = false;
    char model[32], make[32];
    const Status read = kvParseReadTiffMakeModel(source, model, make);
    if (read.isNoMemory()) return read;
    *tavex = read.ok() && std::strcmp(make, "Tavex") == 0 &&
             (std::strcmp(model, "ORV M3300K") == 0 || std::strcmp(model, "ORV M7700K") == 0);
    return Code::OK;
}

// The IIM of an Exif JPEG: the segments before the scan are walked by their
// lengths; the first APP13 whose payload opens with the IIM resource head
// holds it.
Status locateJpegIim(Source &source, uint32_t *position, uint32_t *count) {
    Window window(source);
    if (!window.openStatus().ok()) return source.hostFailureOr(window.openStatus());
    if (!window.seekTo(0).ok()) return source.hostFailureOr(kNoData);
    for (;;) {
        uint8_t marker;
        if (!kvParseNextMarker(window, &marker).ok()) return source.hostFailureOr(kNoData);
        if (marker == jpeg::Eoi || marker == kStartOfScan) return kNoData;
        if (kvParseIsStandaloneMarker(marker)) continue;
        const uint32_t lengthAt = window.tell();
        uint16_t length;
        if (!window.readU16BE(&length).ok()) return source.hostFailureOr(kNoData);
        const uint64_t end = uint64_t{lengthAt} + length;
        if (length < 2 || end > window.size()) return kNoData;
        const uint32_t payload = length - 2u;
        if (marker == kApp13 && payload >= kvlIimApp13HeadSize) {
            uint8_t bytes[kvlIimApp13HeadSize];
            const ByteView head(bytes, sizeof bytes, ByteOrder::Big);
            if (!window.read(bytes, sizeof bytes).ok()) return source.hostFailureOr(kNoData);
            // The signature holds the size's high half, so a size is below 64 KiB.
            if (std::memcmp(bytes, kvlIimApp13Signature, sizeof kvlIimApp13Signature) == 0) {
                *position = lengthAt + 2 + kvlIimApp13HeadSize;
                *count =
                    std::min<uint32_t>(*head.u32(kResourceSizeAt), payload - kvlIimApp13HeadSize);
                return Code::OK;
            }
        }
        if (!window.seekTo(static_cast<uint32_t>(end)).ok()) return source.hostFailureOr(kNoData);
    }
}

} // namespace

Status kvParseLocateIim(ProbedFile &file, uint32_t *position, uint32_t *count, Container *type) {
    Source &source = file.source;
    const Status probed = file.probe();
    const Container container = file.container;
    if (type != nullptr) *type = container;
    if (source.hostError() != 0) return Status::host(source.hostError());

    bool tiff = probed.ok() && isTiffContainer(container);
    if (!probed.ok()) {
        // A probe that ran out of memory has not told what the file is.
        const Status read = probed.isNoMemory() ? probed : readPlainTavexTiff(source, &tiff);
        if (!read.ok()) return source.hostFailureOr(read);
        if (!tiff) return source.hostFailureOr(kNoPlace);
    }
    if (tiff) return kvParseLocateTiffTag(source, kvlTagIptc, tiff::Byte, position, count);
    if (container == Container::ExifJpeg) return locateJpegIim(source, position, count);
    return kNoPlace;
}

} // namespace kv::parse
