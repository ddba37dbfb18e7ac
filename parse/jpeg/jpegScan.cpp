#include "jpeg/jpegScan.h"

#include "io/positionedIo.h"
#include "jpeg/jpegMarkers.h"
#include "support/kvlAlloc.h"
#include "support/kvlByteOrder.h"

#include <cstring>

namespace kv::parse {

Status kvParseFindSof(kvParseInternalStream *istream, kvlSofInfo *sof) {
    kvlScopedBufReader reader(istream);
    if (reader.openStatus() != Code::OK) return reader.openStatus();
    kvlBufReader *r = reader.get();
    uint8_t marker;
    for (;;) {
        if (kvParseNextMarker(r, &marker) != Code::OK) return Code::NOT_THIS_FORMAT;
        if (marker == JPEG_EOI) return Code::OK;
        if (kvParseIsStandaloneMarker(marker)) continue;
        uint32_t p = kvlBufTell(r);
        uint16_t length;
        if (kvlBufReadU16BE(r, &length) != Code::OK) return Code::NOT_THIS_FORMAT;
        if (kvParseIsSofMarker(marker) && length > 2) {
            if (kvParseReadSof(r, length - 2u, sof) == Code::OK && sof->found) {
                sof->position = p;
                sof->length = length;
            }
            return Code::OK;
        }
        if (kvParseIsSofMarker(marker)) continue; // too short to skip
        if (kvlBufSeekTo(r, p + length) != Code::OK) return Code::NOT_THIS_FORMAT;
    }
}

Status kvParseReadJpegInfo(kvParseInternalStream *istream, kvParseJpegInfoRecord *record) {
    kvlScopedBufReader reader(istream);
    if (reader.openStatus() != Code::OK) return reader.openStatus();
    kvlBufReader *r = reader.get();
    uint8_t soi[2];
    Status status = kvlBufRead(r, 2, soi);
    if (status != Code::OK) return status;
    if (soi[0] != 0xFF || soi[1] != JPEG_SOI) return Code::NOT_THIS_FORMAT;

    uint8_t marker;
    for (;;) {
        if (kvParseNextMarker(r, &marker) != Code::OK || marker == JPEG_EOI)
            return Code::NOT_THIS_FORMAT;
        if (kvParseIsStandaloneMarker(marker)) continue;
        uint32_t p = kvlBufTell(r);
        uint16_t length;
        if (kvlBufReadU16BE(r, &length) != Code::OK) return Code::NOT_THIS_FORMAT;
        if (marker != JPEG_SOF0) {
            if (kvlBufSeekTo(r, p + length) != Code::OK) return Code::NOT_THIS_FORMAT;
            continue;
        }
        if (length < 10) return Code::NOT_THIS_FORMAT;
        // precision, height, width, component count, first component id and sampling
        uint8_t frame[8];
        status = kvlBufRead(r, sizeof frame, frame);
        if (status != Code::OK) return status;
        record->info.height = kvlGetU16BE(frame + 1);
        record->info.width = kvlGetU16BE(frame + 3);
        record->info.components = frame[5];
        record->info.sampling = frame[7];
        record->found = 1;
        return Code::OK;
    }
}

Status kvParseCopySofSegment(kvParseInternalStream *source, kvParseInternalStream *output) {
    if (source == nullptr || output == nullptr) return Code::BAD_REQUEST;
    void *segment = nullptr;
    uint32_t segmentLength = 0;
    {
        kvlScopedBufReader reader(source);
        if (reader.openStatus() != Code::OK) return reader.openStatus();
        kvlBufReader *r = reader.get();
        uint8_t marker;
        for (;;) {
            if (kvParseNextMarker(r, &marker) != Code::OK) return Code::NOT_THIS_FORMAT;
            if (marker == JPEG_EOI) return Code::OK; // no frame header: nothing written
            if (kvParseIsStandaloneMarker(marker)) continue;
            uint32_t p = kvlBufTell(r);
            uint16_t length;
            if (kvlBufReadU16BE(r, &length) != Code::OK) return Code::NOT_THIS_FORMAT;
            if (kvParseIsSofMarker(marker)) {
                if (length <= 2) continue;
                segment = kvlAlloc(length);
                if (segment == nullptr) return Code::NO_MEMORY;
                Status status = kvlBufSeekTo(r, p);
                if (status == Code::OK) status = kvlBufRead(r, length, segment);
                if (status != Code::OK) {
                    kvlFree(segment);
                    return status;
                }
                segmentLength = length;
                break;
            }
            if (kvlBufSeekTo(r, p + length) != Code::OK) return Code::NOT_THIS_FORMAT;
        }
    }
    // The output is created or truncated, so no stale bytes of an older content remain.
    Status status = kvParseInternalOpen(output, PARSE_OPEN_CREATE);
    if (status == Code::OK) {
        kvParseInternalWrite(output, segment, segmentLength, &status);
        Status closeStatus = kvParseInternalClose(output);
        if (status == Code::OK) status = closeStatus;
    }
    kvlFree(segment);
    return status;
}

Status kvParseWriteHeapApp0(kvParseInternalStream *istream, const kvlAppMarkerTable *table,
                                   const kvlHeapObject *heap) {
    uint64_t heapSize = uint64_t{heap->headerLength} + heap->heapLength;
    uint64_t segmentLength = heapSize + 2;
    if (segmentLength > 0xFFFF || heapSize > kvlBlockSize(heap->block))
        return Code::LENGTH_MISMATCH;
    const uint64_t at = uint64_t{table->jfifPosition} + table->jfifLength;

    // The segment standing there must be an APP0 of exactly this length, or
    // the write would run over the segments that follow it.
    uint8_t existing[4];
    Status status = kvParseReadAt(istream, at, existing, sizeof existing);
    if (status != Code::OK) return status;
    if (existing[0] != 0xFF || existing[1] != JPEG_APP0 ||
        kvlGetU16BE(existing + 2) != segmentLength)
        return Code::LENGTH_MISMATCH;

    uint8_t head[4] = {0xFF, JPEG_APP0, 0, 0};
    kvlPutU16BE(head + 2, static_cast<uint16_t>(segmentLength));
    status = kvParseWriteAt(istream, at, head, sizeof head);
    if (status == Code::OK)
        kvParseInternalWrite(istream, heap->block, static_cast<uint32_t>(heapSize), &status);
    return status;
}

} // namespace kv::parse
