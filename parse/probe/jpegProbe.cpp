// The container probe's JPEG step: walks a JPEG's markers up to its first
// frame header and keeps the segment that carries the file's properties.
#include "probe/jpegProbe.h"

#include "exif/exifBuffer.h"
#include "heap/heapObject.h"
#include "jpeg/jpegMarkers.h"
#include "support/kvlAlloc.h"
#include "support/kvlByteOrder.h"

#include <cstring>

namespace kv::parse {

namespace {

// The APP0 or APP1 segment the probe keeps as the file's property carrier.
struct KeptSegment {
    void *block = nullptr;
    uint8_t marker = 0;
    uint32_t start = 0; // offset of the marker's 0xFF byte
    bool isExif = false;
};

// Reads the kept segment's content, cut to what the stream still holds; the
// block has the cut size. The reader stands at p + 2.
Status keepSegment(Window &window, uint8_t marker, uint32_t p, uint32_t *length,
                   KeptSegment *kept) {
    kvlFree(kept->block);
    kept->block = nullptr;
    kept->isExif = false;
    uint32_t size = window.size();
    if (uint64_t{p} + *length > size) *length = size - p;
    uint32_t contentLength = *length - 2;
    kept->block = kvlAlloc(contentLength);
    if (kept->block == nullptr) return Code::NO_MEMORY;
    kept->marker = marker;
    kept->start = p - 2;
    if (!window.read(kept->block, contentLength).ok()) return Code::NOT_THIS_FORMAT;
    kept->isExif =
        kvParseIsExifIdentifier(static_cast<const uint8_t *>(kept->block), contentLength);
    return Code::OK;
}

// Walks the marker segments for the probe; ends at the first frame header,
// at EOI or at the end of the data.
Status walkForProbe(Window &window, kvlSofInfo *sof, kvlAppMarkerTable *table, KeptSegment *kept) {
    uint8_t marker;
    while (kvParseNextMarker(window, &marker).ok()) {
        if (marker == jpeg::Eoi) break;
        if (kvParseIsStandaloneMarker(marker)) continue;
        uint32_t p = window.tell();
        uint16_t segmentLength;
        if (!window.readU16BE(&segmentLength).ok()) break;
        uint32_t length = segmentLength;
        if (marker >= jpeg::App0 && marker <= jpeg::App15)
            table->app[marker - jpeg::App0] = {1, p - 2, segmentLength};

        bool carrier = marker == jpeg::App0 || marker == jpeg::App1;
        bool frame = kvParseIsSofMarker(marker);
        if (!carrier && !frame) {
            if (!window.seekTo(p + length).ok()) return Code::NOT_THIS_FORMAT;
            continue;
        }
        if (length <= 2) continue; // too short to skip: go on after the length field
        if (frame) {
            Status status = kvParseReadSof(window, length - 2, sof);
            if (!status.ok()) return status;
            sof->position = p;
            sof->length = segmentLength;
            break;
        }
        if (!kept->isExif) {
            if (marker == jpeg::App0 && table->jfifFound == 0) {
                if (kvParseReadJfif(window, length - 2, table).ok()) {
                    table->jfifPosition = p;
                    table->jfifLength = segmentLength;
                }
            } else {
                Status status = keepSegment(window, marker, p, &length, kept);
                if (!status.ok()) return status;
            }
        }
        if (!window.seekTo(p + length).ok()) return Code::NOT_THIS_FORMAT;
    }
    return Code::OK;
}

} // namespace

Status kvParseScanJpeg(Source &source, kvlHeapObject *heap, kvlExifBuffer *exif, kvlSofInfo *sof,
                       kvlAppMarkerTable *table, Container *container) {
    std::memset(heap, 0, sizeof *heap);
    std::memset(exif, 0, sizeof *exif);
    sof->found = 0;
    table->jfifFound = 0;
    std::memset(table->app, 0, sizeof table->app);

    KeptSegment kept;
    Status status;
    {
        Window window(source);
        if (!window.openStatus().ok()) return window.openStatus();

        uint8_t signature[2];
        if (window.read(signature, 2).ok() && ((signature[0] == 'I' && signature[1] == 'I') ||
                                               (signature[0] == 'M' && signature[1] == 'M')))
            return Code::NOT_THIS_FORMAT; // a TIFF header
        status = window.seekTo(0);
        if (status.ok()) status = walkForProbe(window, sof, table, &kept);
    }
    if (status.ok() && kept.block == nullptr) status = Code::NOT_THIS_FORMAT;
    if (!status.ok()) {
        kvlFree(kept.block);
        return status;
    }

    if (kept.marker == jpeg::App0) {
        heap->block = kept.block;
        status = kvParseHeapFromBlock(heap, "JPGM");
        if (!status.ok()) {
            kvlFree(kept.block);
            std::memset(heap, 0, sizeof *heap);
            return status;
        }
        *container = Container::JpegHeap;
    } else {
        exif->block = kept.block;
        exif->fileOffset = kept.start;
        status = kvParseExifBufferFromApp1(exif);
        if (!status.ok()) {
            kvlFree(kept.block);
            std::memset(exif, 0, sizeof *exif);
            return status;
        }
        *container = Container::ExifJpeg;
    }
    return Code::OK;
}

} // namespace kv::parse
