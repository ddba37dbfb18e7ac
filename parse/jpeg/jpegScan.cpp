/*
 * Walks JPEG segments to find, describe or copy the frame header, and writes a heap back over an
 * existing APP0 segment. The scanners share one loop: take the next marker, pass over standalone
 * ones, note the position of the length field, then seek to that position plus the length, since
 * the length counts its own two bytes. The write-back does no walk and relies on the JFIF position
 * and length gathered earlier.
 */
#include "jpeg/jpegScan.h"

#include "jpeg/jpegMarkers.h"
#include "support/byteView.h"
#include "support/kvlAlloc.h"

#include <cstring>

namespace kv::parse {

// Leaves *sof untouched when EOI comes before a frame header, so the caller must clear it first,
// as found is otherwise stale. A frame header whose content cannot be read still answers OK, with
// found 0 from the clearing in kvParseReadSof.
Status kvParseFindSof(Source &source, kvlSofInfo *sof) {
    Window window(source);
    if (!window.openStatus().ok()) return window.openStatus();
    uint8_t marker;
    for (;;) {
        if (!kvParseNextMarker(window, &marker).ok()) return Code::NOT_THIS_FORMAT;
        if (marker == jpeg::Eoi) return Code::OK;
        if (kvParseIsStandaloneMarker(marker)) continue;
        // The position of the length field, not of the marker. With p = 4 and length 16 the next
        // segment starts at 20.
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
        // The length is at most 2 here, so there is no content to read; the walk goes on right
        // after the length field.
        if (kvParseIsSofMarker(marker)) continue; // too short to skip
        if (!window.seekTo(p + length).ok()) return Code::NOT_THIS_FORMAT;
    }
}

// Stricter than kvParseFindSof: the stream must begin with SOI, other frame types are skipped like
// ordinary segments, and reaching EOI is NOT_THIS_FORMAT. The record is written only once the
// header bytes have been read, so a failure leaves it as the caller set it up.
Status kvParseReadJpegInfo(Source &source, kvParseJpegInfoRecord *record) {
    Window window(source);
    if (!window.openStatus().ok()) return window.openStatus();
    uint8_t soi[2];
    Status status = window.read(soi, 2);
    if (!status.ok()) return status;
    if (soi[0] != 0xFF || soi[1] != jpeg::Soi) return Code::NOT_THIS_FORMAT;

    uint8_t marker;
    for (;;) {
        if (!kvParseNextMarker(window, &marker).ok() || marker == jpeg::Eoi)
            return Code::NOT_THIS_FORMAT;
        if (kvParseIsStandaloneMarker(marker)) continue;
        uint32_t p = window.tell();
        uint16_t length;
        if (!window.readU16BE(&length).ok()) return Code::NOT_THIS_FORMAT;
        if (marker != jpeg::Sof0) {
            if (!window.seekTo(p + length).ok()) return Code::NOT_THIS_FORMAT;
            continue;
        }
        // The 8 bytes read below plus the 2 of the length field make 10. The smallest frame header
        // with one component has 11.
        if (length < 10) return Code::NOT_THIS_FORMAT;
        // precision, height, width, component count, first component id and sampling
        uint8_t bytes[8];
        const ByteView frame(bytes, sizeof bytes, ByteOrder::Big);
        status = window.read(bytes, sizeof bytes);
        if (!status.ok()) return status;
        record->info.height = *frame.u16(1);
        record->info.width = *frame.u16(3);
        record->info.components = *frame.u8(5);
        // Byte 7 holds both sampling factors of the first component, the horizontal one in the
        // high four bits: 0x22 means 2 by 2.
        record->info.sampling = *frame.u8(7);
        record->found = 1;
        return Code::OK;
    }
}

// Holds the segment in memory between reading and writing, so the output is opened only after the
// whole segment was read. A failure in the walk, or a source without a frame header, leaves the
// output as it was.
Status kvParseCopySofSegment(Source &source, Source &output) {
    void *segment = nullptr;
    uint32_t segmentLength = 0;
    {
        Window window(source);
        if (!window.openStatus().ok()) return window.openStatus();
        uint8_t marker;
        for (;;) {
            if (!kvParseNextMarker(window, &marker).ok()) return Code::NOT_THIS_FORMAT;
            if (marker == jpeg::Eoi) return Code::OK; // no frame header: nothing written
            if (kvParseIsStandaloneMarker(marker)) continue;
            uint32_t p = window.tell();
            uint16_t length;
            if (!window.readU16BE(&length).ok()) return Code::NOT_THIS_FORMAT;
            if (kvParseIsSofMarker(marker)) {
                if (length <= 2) continue;
                segment = kvlAlloc(length);
                if (segment == nullptr) return Code::NO_MEMORY;
                // Goes back over the length field already consumed, so that the copy starts with
                // it. The length counts those two bytes, so reading length bytes from p ends
                // exactly at the segment's end; the marker itself is not copied.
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
        // The output is closed even after a failed write, and the write's status is kept over the
        // close's.
        const Status closed = output.close();
        if (status.ok()) status = closed;
    }
    kvlFree(segment);
    return status;
}

Status kvParseWriteHeapApp0(Source &source, const kvlAppMarkerTable *table,
                            const kvlHeapObject *heap) {
    // The heap's bytes: header and data, which its block must hold.
    const ByteView block = viewOf(heap->block, kvlBlockSize(heap->block));
    const uint64_t heapSize = uint64_t{heap->headerLength} + heap->heapLength;
    // The segment's length field counts its own 2 bytes but not the marker: a 14-byte header with
    // 100 bytes of heap needs a segment of length 116. The sum is 64-bit, so large lengths cannot
    // wrap past the 0xFFFF test.
    const uint64_t segmentLength = heapSize + 2;
    if (segmentLength > 0xFFFF || !block.fits(0, heapSize)) return Code::LENGTH_MISMATCH;
    // The JFIF position must be that of its length field: position 4 and length 16 give 20, where
    // the 0xFF of the next segment has to stand.
    const uint64_t at = uint64_t{table->jfifPosition} + table->jfifLength;

    // The segment standing there must be an APP0 of exactly this length, or
    // the write would run over the segments that follow it.
    uint8_t bytes[4];
    const ByteView head(bytes, sizeof bytes, ByteOrder::Big);
    Status status = source.readAt(at, bytes, sizeof bytes);
    if (!status.ok()) return status;
    if (head.u8(0) != 0xFF || head.u8(1) != jpeg::App0 || head.u16(2) != segmentLength)
        return Code::LENGTH_MISMATCH;

    // The marker and length field go back as they stand, the heap after them.
    status = source.writeAt(at, bytes, sizeof bytes);
    if (status.ok()) status = source.write(block.data(), static_cast<uint32_t>(heapSize));
    return status;
}

} // namespace kv::parse
