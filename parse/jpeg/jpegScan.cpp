#include "jpeg/jpegScan.h"

#include "jpeg/jpegMarkers.h"
#include "support/kvlAlloc.h"
#include "support/kvlByteOrder.h"

#include <cstring>

namespace kv::parse {

Status kvParseFindSof(Source &source, kvlSofInfo *sof) {
    Window window(source);
    if (!window.openStatus().ok()) return window.openStatus();
    uint8_t marker;
    for (;;) {
        if (!kvParseNextMarker(window, &marker).ok()) return Code::NOT_THIS_FORMAT;
        if (marker == JPEG_EOI) return Code::OK;
        if (kvParseIsStandaloneMarker(marker)) continue;
        uint32_t p = window.tell();
        uint16_t length;
        if (!window.readU16BE(&length).ok()) return Code::NOT_THIS_FORMAT;
        if (kvParseIsSofMarker(marker) && length > 2) {
            if (kvParseReadSof(window, length - 2u, sof).ok() && sof->found) {
                sof->position = p;
                sof->length = length;
            }
            return Code::OK;
        }
        if (kvParseIsSofMarker(marker)) continue; // too short to skip
        if (!window.seekTo(p + length).ok()) return Code::NOT_THIS_FORMAT;
    }
}

Status kvParseReadJpegInfo(Source &source, kvParseJpegInfoRecord *record) {
    Window window(source);
    if (!window.openStatus().ok()) return window.openStatus();
    uint8_t soi[2];
    Status status = window.read(soi, 2);
    if (!status.ok()) return status;
    if (soi[0] != 0xFF || soi[1] != JPEG_SOI) return Code::NOT_THIS_FORMAT;

    uint8_t marker;
    for (;;) {
        if (!kvParseNextMarker(window, &marker).ok() || marker == JPEG_EOI)
            return Code::NOT_THIS_FORMAT;
        if (kvParseIsStandaloneMarker(marker)) continue;
        uint32_t p = window.tell();
        uint16_t length;
        if (!window.readU16BE(&length).ok()) return Code::NOT_THIS_FORMAT;
        if (marker != JPEG_SOF0) {
            if (!window.seekTo(p + length).ok()) return Code::NOT_THIS_FORMAT;
            continue;
        }
        if (length < 10) return Code::NOT_THIS_FORMAT;
        // precision, height, width, component count, first component id and sampling
        uint8_t frame[8];
        status = window.read(frame, sizeof frame);
        if (!status.ok()) return status;
        record->info.height = kvlGetU16BE(frame + 1);
        record->info.width = kvlGetU16BE(frame + 3);
        record->info.components = frame[5];
        record->info.sampling = frame[7];
        record->found = 1;
        return Code::OK;
    }
}

Status kvParseCopySofSegment(Source &source, Source &output) {
    void *segment = nullptr;
    uint32_t segmentLength = 0;
    {
        Window window(source);
        if (!window.openStatus().ok()) return window.openStatus();
        uint8_t marker;
        for (;;) {
            if (!kvParseNextMarker(window, &marker).ok()) return Code::NOT_THIS_FORMAT;
            if (marker == JPEG_EOI) return Code::OK; // no frame header: nothing written
            if (kvParseIsStandaloneMarker(marker)) continue;
            uint32_t p = window.tell();
            uint16_t length;
            if (!window.readU16BE(&length).ok()) return Code::NOT_THIS_FORMAT;
            if (kvParseIsSofMarker(marker)) {
                if (length <= 2) continue;
                segment = kvlAlloc(length);
                if (segment == nullptr) return Code::NO_MEMORY;
                Status status = window.seekTo(p);
                if (status.ok()) status = window.read(segment, length);
                if (!status.ok()) {
                    kvlFree(segment);
                    return status;
                }
                segmentLength = length;
                break;
            }
            if (!window.seekTo(p + length).ok()) return Code::NOT_THIS_FORMAT;
        }
    }
    // The output is created or truncated, so no stale bytes of an older content remain.
    Status status = output.open(KVL_OPEN_CREATE);
    if (status.ok()) {
        status = output.write(segment, segmentLength);
        const Status closed = output.close();
        if (status.ok()) status = closed;
    }
    kvlFree(segment);
    return status;
}

Status kvParseWriteHeapApp0(Source &source, const kvlAppMarkerTable *table,
                                   const kvlHeapObject *heap) {
    uint64_t heapSize = uint64_t{heap->headerLength} + heap->heapLength;
    uint64_t segmentLength = heapSize + 2;
    if (segmentLength > 0xFFFF || heapSize > kvlBlockSize(heap->block))
        return Code::LENGTH_MISMATCH;
    const uint64_t at = uint64_t{table->jfifPosition} + table->jfifLength;

    // The segment standing there must be an APP0 of exactly this length, or
    // the write would run over the segments that follow it.
    uint8_t existing[4];
    Status status = source.readAt(at, existing, sizeof existing);
    if (!status.ok()) return status;
    if (existing[0] != 0xFF || existing[1] != JPEG_APP0 ||
        kvlGetU16BE(existing + 2) != segmentLength)
        return Code::LENGTH_MISMATCH;

    uint8_t head[4] = {0xFF, JPEG_APP0, 0, 0};
    kvlPutU16BE(head + 2, static_cast<uint16_t>(segmentLength));
    status = source.writeAt(at, head, sizeof head);
    if (status.ok()) status = source.write(heap->block, static_cast<uint32_t>(heapSize));
    return status;
}

} // namespace kv::parse
