#include "probe/containerProbe.h"

#include "exif/exifBuffer.h"
#include "exif/exifEntryPoints.h"
#include "exif/tiffTags.h"
#include "probe/jpegProbe.h"
#include "probe/tiffProbes.h"
#include "probe/trwFile.h"
#include "support/kvlAlloc.h"
#include "tqParse.h"

#include <cctype>
#include <cstring>

namespace kv::parse {

namespace {

constexpr uint16_t kMakerNoteShot = 1;          // maker-note tag 1: SHORT shot values
constexpr uint16_t kMakerNoteEmbedded = 0x4006; // LONG: where the embedded TIFF lies
constexpr uint32_t kShotCapacity = 92;          // bytes of tag 1 read
// From the APP1 marker to the TIFF header: marker, length, "Exif\0" and a pad byte.
constexpr uint32_t kApp1ToTiffHeader = 10;

// A probe's answer that hands on to the next probe.
bool handsOn(Status status) { return status == Code::NOT_THIS_FORMAT || status == Code::NOT_FOUND; }

// The maker-note test of an Exif JPEG: tags 1 and 0x4006 present, the first
// shot value above 19 and the tenth not 1. Values the note does not hold
// count as 0.
bool carriesEmbeddedTr2(kvlExifBuffer *exif, uint32_t *embeddedOffset) {
    kvlExifRequest locate[4] = {kvParseExifRequest(EXIF_REQ_ENTER, kvlTagExifIfd),
                                kvParseExifRequest(EXIF_REQ_LOCATE, kvlTagMakerNote),
                                kvParseExifRequest(EXIF_REQ_LEAVE),
                                kvParseExifRequest(EXIF_REQ_END)};
    if (!walkExif(exif, locate).ok() || !locate[1].found) return false;
    uint16_t shot[kShotCapacity / 2] = {};
    uint32_t embedded = 0;
    kvlExifRequest note[3] = {
        kvParseExifRequest(EXIF_REQ_VALUE, kMakerNoteShot, tiff::Short, shot, kShotCapacity),
        kvParseExifRequest(EXIF_REQ_VALUE, kMakerNoteEmbedded, tiff::Long, &embedded,
                           sizeof embedded),
        kvParseExifRequest(EXIF_REQ_END)};
    if (!kvParseReadMakerNoteList(exif, static_cast<uint32_t>(locate[1].dest), locate[1].size, note)
             .ok())
        return false;
    if (!note[0].found || !note[1].found || shot[0] <= 19 || shot[9] == 1) return false;
    *embeddedOffset = embedded;
    return true;
}

} // namespace

Status kvParseProbeCascade(Source &source, Container *container, kvlHeapObject *heap,
                           kvlExifBuffer *exif, kvlSofInfo *sof, kvlAppMarkerTable *appMarkers,
                           kvlTiffInfo *tiffInfo) {
    std::memset(tiffInfo, 0, sizeof *tiffInfo);
    std::memset(exif, 0, sizeof *exif);
    std::memset(appMarkers, 0, sizeof *appMarkers);
    *container = Container::None;

    Container jpegContainer = Container::None;
    Status status = kvParseScanJpeg(source, heap, exif, sof, appMarkers, &jpegContainer);
    if (status.ok()) {
        *container = jpegContainer;
        return status;
    }
    if (!handsOn(status)) return status;

    struct Probe {
        Container container;
        Status (*run)(Source &, kvlHeapObject *, kvlExifBuffer *, kvlTiffInfo *);
    };
    static const Probe probes[] = {
        {Container::Trw, [](Source &s, kvlHeapObject *h, kvlExifBuffer *,
                            kvlTiffInfo *) { return kvParseProbeTrw(s, h); }},
        {Container::Tr2, [](Source &s, kvlHeapObject *, kvlExifBuffer *e,
                            kvlTiffInfo *) { return kvParseProbeTr2(s, e); }},
        {Container::ExifTiff, [](Source &s, kvlHeapObject *, kvlExifBuffer *e,
                                 kvlTiffInfo *) { return kvParseProbeExifTiff(s, e); }},
        {Container::TiffHeap, [](Source &s, kvlHeapObject *h, kvlExifBuffer *,
                                 kvlTiffInfo *t) { return kvParseProbeTiffHeap(s, h, t); }},
        {Container::Tiff16, [](Source &s, kvlHeapObject *, kvlExifBuffer *e,
                               kvlTiffInfo *) { return kvParseProbeTiff16(s, e); }},
    };
    for (const Probe &probe : probes) {
        status = probe.run(source, heap, exif, tiffInfo);
        if (status.ok()) {
            *container = probe.container;
            return status;
        }
        if (!handsOn(status)) return status;
    }
    return status;
}

Status kvParseProbeContainer(Source &source, Container *container, kvlHeapObject *heap,
                             kvlExifBuffer *exif, kvlSofInfo *sof, kvlAppMarkerTable *appMarkers,
                             kvlTiffInfo *tiffInfo, kvlEmbeddedTiffInfo *embedded) {
    if (embedded != nullptr) std::memset(embedded, 0, sizeof *embedded);
    Status status = kvParseProbeCascade(source, container, heap, exif, sof, appMarkers, tiffInfo);
    uint32_t embeddedOffset;
    if (!status.ok() || *container != Container::ExifJpeg ||
        !carriesEmbeddedTr2(exif, &embeddedOffset))
        return status;
    *container = Container::JpegTr2;
    if (embedded == nullptr) return Code::OK;

    embedded->found = 1;
    // The maker note's offset counts from the TIFF header of the Exif block.
    uint32_t size = 0;
    status = source.size(&size);
    const uint64_t at = uint64_t{exif->fileOffset} + kApp1ToTiffHeader + embeddedOffset;
    if (status.ok() && at < size)
        status = kvParseReadEmbeddedTiff(source, static_cast<uint32_t>(at), embedded);
    // A structure that cannot be read is left unlocated; only the host
    // stream's own failure ends the probe, and memory to read the structure
    // that cannot be had (left unlocated, it would be taken as missing).
    if (status != Code::STREAM_ERROR && !status.isNoMemory()) return Code::OK;
    freeExifBuffer(exif);
    *container = Container::None;
    return status;
}

Status kvParseProbeForHeap(Source &source, Container *container, kvlHeapObject *heap,
                           kvlSofInfo *sof, kvlAppMarkerTable *appMarkers, kvlTiffInfo *tiffInfo) {
    kvlExifBuffer exif{};
    Status status =
        kvParseProbeContainer(source, container, heap, &exif, sof, appMarkers, tiffInfo, nullptr);
    if (status.ok() && (*container == Container::ExifJpeg || *container == Container::ExifTiff ||
                        *container == Container::JpegTr2))
        status = Code::NOT_THIS_FORMAT;
    freeExifBuffer(&exif);
    return status;
}

bool kvParseIsTavexMake(const char *make, size_t n) {
    static const char kMaker[] = "TAVEX";
    if (strnlen(make, n) != sizeof kMaker - 1) return false;
    for (size_t i = 0; i + 1 < sizeof kMaker; ++i)
        if (std::toupper(static_cast<unsigned char>(make[i])) != kMaker[i]) return false;
    return true;
}

} // namespace kv::parse
