#include "jpegScan.h"

#include "exifBuffer.h"
#include "heapObject.h"
#include "jpegMarkers.h"
#include "kvlAlloc.h"
#include "kvlByteOrder.h"
#include "probeIo.h"

#include <cstring>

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
kvParseStatus keepSegment(kvlBufReader *r, uint8_t marker, uint32_t p, uint32_t *length,
                          KeptSegment *kept) {
    kvlFree(kept->block);
    kept->block = nullptr;
    kept->isExif = false;
    uint32_t size = kvlBufSize(r);
    if (uint64_t{p} + *length > size) *length = size - p;
    uint32_t contentLength = *length - 2;
    kept->block = kvlAlloc(contentLength);
    if (kept->block == nullptr) return PARSE_ST_NO_MEMORY;
    kept->marker = marker;
    kept->start = p - 2;
    if (kvlBufRead(r, contentLength, kept->block) != PARSE_ST_OK) return PARSE_ST_NOT_THIS_FORMAT;
    kept->isExif = kvParseIsExifIdentifier(static_cast<const uint8_t *>(kept->block), contentLength);
    return PARSE_ST_OK;
}

// Walks the marker segments for the probe; ends at the first frame header,
// at EOI or at the end of the data.
kvParseStatus walkForProbe(kvlBufReader *r, kvlSofInfo *sof, kvlAppMarkerTable *table,
                           KeptSegment *kept) {
    uint8_t marker;
    while (kvParseNextMarker(r, &marker) == PARSE_ST_OK) {
        if (marker == JPEG_EOI) break;
        if (kvParseIsStandaloneMarker(marker)) continue;
        uint32_t p = kvlBufTell(r);
        uint16_t segmentLength;
        if (kvlBufReadU16BE(r, &segmentLength) != PARSE_ST_OK) break;
        uint32_t length = segmentLength;
        if (marker >= JPEG_APP0 && marker <= JPEG_APP15)
            table->app[marker - JPEG_APP0] = {1, p - 2, segmentLength};

        bool carrier = marker == JPEG_APP0 || marker == JPEG_APP1;
        bool frame = kvParseIsSofMarker(marker);
        if (!carrier && !frame) {
            if (kvlBufSeekTo(r, p + length) != PARSE_ST_OK) return PARSE_ST_NOT_THIS_FORMAT;
            continue;
        }
        if (length <= 2) continue; // too short to skip: go on after the length field
        if (frame) {
            kvParseStatus status = kvParseReadSof(r, length - 2, sof);
            if (status != PARSE_ST_OK) return status;
            sof->position = p;
            sof->length = segmentLength;
            break;
        }
        if (!kept->isExif) {
            if (marker == JPEG_APP0 && table->jfifFound == 0) {
                if (kvParseReadJfif(r, length - 2, table) == PARSE_ST_OK) {
                    table->jfifPosition = p;
                    table->jfifLength = segmentLength;
                }
            } else {
                kvParseStatus status = keepSegment(r, marker, p, &length, kept);
                if (status != PARSE_ST_OK) return status;
            }
        }
        if (kvlBufSeekTo(r, p + length) != PARSE_ST_OK) return PARSE_ST_NOT_THIS_FORMAT;
    }
    return PARSE_ST_OK;
}

} // namespace

kvParseStatus kvParseScanJpeg(kvParseInternalStream *istream, kvlHeapObject *heap,
                              kvlExifBuffer *exif, kvlSofInfo *sof, kvlAppMarkerTable *table,
                              uint16_t *container) {
    std::memset(heap, 0, sizeof *heap);
    std::memset(exif, 0, sizeof *exif);
    sof->found = 0;
    table->jfifFound = 0;
    std::memset(table->app, 0, sizeof table->app);

    KeptSegment kept;
    kvParseStatus status;
    {
        kvlScopedBufReader reader(istream);
        if (reader.openStatus() != PARSE_ST_OK) return reader.openStatus();
        kvlBufReader *r = reader.get();

        uint8_t signature[2];
        if (kvlBufRead(r, 2, signature) == PARSE_ST_OK &&
            ((signature[0] == 'I' && signature[1] == 'I') ||
             (signature[0] == 'M' && signature[1] == 'M')))
            return PARSE_ST_NOT_THIS_FORMAT; // a TIFF header
        status = kvlBufSeekTo(r, 0);
        if (status == PARSE_ST_OK) status = walkForProbe(r, sof, table, &kept);
    }
    if (status == PARSE_ST_OK && kept.block == nullptr) status = PARSE_ST_NOT_THIS_FORMAT;
    if (status != PARSE_ST_OK) {
        kvlFree(kept.block);
        return status;
    }

    if (kept.marker == JPEG_APP0) {
        heap->block = kept.block;
        status = kvParseHeapFromBlock(heap, "JPGM");
        if (status != PARSE_ST_OK) {
            kvlFree(kept.block);
            std::memset(heap, 0, sizeof *heap);
            return status;
        }
        *container = CONTAINER_JPEG_HEAP;
    } else {
        exif->block = kept.block;
        exif->fileOffset = kept.start;
        status = kvParseExifBufferFromApp1(exif);
        if (status != PARSE_ST_OK) {
            kvlFree(kept.block);
            std::memset(exif, 0, sizeof *exif);
            return status;
        }
        *container = CONTAINER_EXIF_JPEG;
    }
    return PARSE_ST_OK;
}

kvParseStatus kvParseFindSof(kvParseInternalStream *istream, kvlSofInfo *sof) {
    kvlScopedBufReader reader(istream);
    if (reader.openStatus() != PARSE_ST_OK) return reader.openStatus();
    kvlBufReader *r = reader.get();
    uint8_t marker;
    for (;;) {
        if (kvParseNextMarker(r, &marker) != PARSE_ST_OK) return PARSE_ST_NOT_THIS_FORMAT;
        if (marker == JPEG_EOI) return PARSE_ST_OK;
        if (kvParseIsStandaloneMarker(marker)) continue;
        uint32_t p = kvlBufTell(r);
        uint16_t length;
        if (kvlBufReadU16BE(r, &length) != PARSE_ST_OK) return PARSE_ST_NOT_THIS_FORMAT;
        if (kvParseIsSofMarker(marker) && length > 2) {
            if (kvParseReadSof(r, length - 2u, sof) == PARSE_ST_OK && sof->found) {
                sof->position = p;
                sof->length = length;
            }
            return PARSE_ST_OK;
        }
        if (kvParseIsSofMarker(marker)) continue; // too short to skip
        if (kvlBufSeekTo(r, p + length) != PARSE_ST_OK) return PARSE_ST_NOT_THIS_FORMAT;
    }
}

kvParseStatus kvParseReadJpegInfo(kvParseInternalStream *istream, kvParseJpegInfoRecord *record) {
    kvlScopedBufReader reader(istream);
    if (reader.openStatus() != PARSE_ST_OK) return reader.openStatus();
    kvlBufReader *r = reader.get();
    uint8_t soi[2];
    kvParseStatus status = kvlBufRead(r, 2, soi);
    if (status != PARSE_ST_OK) return status;
    if (soi[0] != 0xFF || soi[1] != JPEG_SOI) return PARSE_ST_NOT_THIS_FORMAT;

    uint8_t marker;
    for (;;) {
        if (kvParseNextMarker(r, &marker) != PARSE_ST_OK || marker == JPEG_EOI)
            return PARSE_ST_NOT_THIS_FORMAT;
        if (kvParseIsStandaloneMarker(marker)) continue;
        uint32_t p = kvlBufTell(r);
        uint16_t length;
        if (kvlBufReadU16BE(r, &length) != PARSE_ST_OK) return PARSE_ST_NOT_THIS_FORMAT;
        if (marker != JPEG_SOF0) {
            if (kvlBufSeekTo(r, p + length) != PARSE_ST_OK) return PARSE_ST_NOT_THIS_FORMAT;
            continue;
        }
        if (length < 10) return PARSE_ST_NOT_THIS_FORMAT;
        // precision, height, width, component count, first component id and sampling
        uint8_t frame[8];
        status = kvlBufRead(r, sizeof frame, frame);
        if (status != PARSE_ST_OK) return status;
        record->info.height = kvlGetU16BE(frame + 1);
        record->info.width = kvlGetU16BE(frame + 3);
        record->info.components = frame[5];
        record->info.sampling = frame[7];
        record->found = 1;
        return PARSE_ST_OK;
    }
}

kvParseStatus kvParseCopySofSegment(kvParseInternalStream *source, kvParseInternalStream *output) {
    if (source == nullptr || output == nullptr) return PARSE_ST_BAD_REQUEST;
    void *segment = nullptr;
    uint32_t segmentLength = 0;
    {
        kvlScopedBufReader reader(source);
        if (reader.openStatus() != PARSE_ST_OK) return reader.openStatus();
        kvlBufReader *r = reader.get();
        uint8_t marker;
        for (;;) {
            if (kvParseNextMarker(r, &marker) != PARSE_ST_OK) return PARSE_ST_NOT_THIS_FORMAT;
            if (marker == JPEG_EOI) return PARSE_ST_OK; // no frame header: nothing written
            if (kvParseIsStandaloneMarker(marker)) continue;
            uint32_t p = kvlBufTell(r);
            uint16_t length;
            if (kvlBufReadU16BE(r, &length) != PARSE_ST_OK) return PARSE_ST_NOT_THIS_FORMAT;
            if (kvParseIsSofMarker(marker)) {
                if (length <= 2) continue;
                segment = kvlAlloc(length);
                if (segment == nullptr) return PARSE_ST_NO_MEMORY;
                kvParseStatus status = kvlBufSeekTo(r, p);
                if (status == PARSE_ST_OK) status = kvlBufRead(r, length, segment);
                if (status != PARSE_ST_OK) {
                    kvlFree(segment);
                    return status;
                }
                segmentLength = length;
                break;
            }
            if (kvlBufSeekTo(r, p + length) != PARSE_ST_OK) return PARSE_ST_NOT_THIS_FORMAT;
        }
    }
    // The output is created or truncated, so no stale bytes of an older content remain.
    kvParseStatus status = kvParseInternalOpen(output, PARSE_OPEN_CREATE);
    if (status == PARSE_ST_OK) {
        kvParseInternalWrite(output, segment, segmentLength, &status);
        kvParseStatus closeStatus = kvParseInternalClose(output);
        if (status == PARSE_ST_OK) status = closeStatus;
    }
    kvlFree(segment);
    return status;
}

kvParseStatus kvParseWriteHeapApp0(kvParseInternalStream *istream, const kvlAppMarkerTable *table,
                                   const kvlHeapObject *heap) {
    uint64_t heapSize = uint64_t{heap->headerLength} + heap->heapLength;
    uint64_t segmentLength = heapSize + 2;
    if (segmentLength > 0xFFFF || heapSize > kvlBlockSize(heap->block))
        return PARSE_ST_LENGTH_MISMATCH;
    const uint64_t at = uint64_t{table->jfifPosition} + table->jfifLength;

    // The segment standing there must be an APP0 of exactly this length, or
    // the write would run over the segments that follow it.
    uint8_t existing[4];
    kvParseStatus status = kvParseReadAt(istream, at, existing, sizeof existing);
    if (status != PARSE_ST_OK) return status;
    if (existing[0] != 0xFF || existing[1] != JPEG_APP0 ||
        kvlGetU16BE(existing + 2) != segmentLength)
        return PARSE_ST_LENGTH_MISMATCH;

    uint8_t head[4] = {0xFF, JPEG_APP0, 0, 0};
    kvlPutU16BE(head + 2, static_cast<uint16_t>(segmentLength));
    status = kvParseWriteAt(istream, at, head, sizeof head);
    if (status == PARSE_ST_OK)
        kvParseInternalWrite(istream, heap->block, static_cast<uint32_t>(heapSize), &status);
    return status;
}
