/*
 * Steps through the marker structure of a JPEG and decodes two segment contents, the frame header
 * and the JFIF header. A scanner calls kvParseNextMarker, reads the length field itself, and
 * passes the content length (the field's value less its own 2 bytes) to a reader. The window's
 * position is the shared state: each call goes on where the last one stopped.
 */
#include "jpeg/jpegMarkers.h"

#include "support/byteView.h"

#include <cstring>

namespace kv::parse {

bool kvParseIsSofMarker(uint8_t marker) {
    return (marker >= 0xC0 && marker <= 0xC3) || (marker >= 0xC9 && marker <= 0xCB);
}

bool kvParseIsStandaloneMarker(uint8_t marker) {
    return marker == jpeg::Soi || marker == jpeg::Eoi || (marker >= 0xD0 && marker <= 0xD7) ||
           marker == 0x01;
}

Status kvParseNextMarker(Window &window, uint8_t *marker) {
    uint8_t byte = 0;
    for (;;) {
        Status status;
        do {
            status = window.readU8(&byte);
            if (!status.ok()) return status;
        } while (byte != 0xFF);
        // A run of 0xFF before a code is fill: FF FF C0 yields C0.
        do {
            status = window.readU8(&byte);
            if (!status.ok()) return status;
        } while (byte == 0xFF);
        if (byte != 0x00) break; // 0xFF 0x00 is a stuffed data byte
    }
    *marker = byte;
    return Code::OK;
}

Status kvParseReadSof(Window &window, uint32_t n, kvlSofInfo *sof) {
    std::memset(sof, 0, sizeof *sof);
    // Too short a header returns with the record already cleared, so found stays 0.
    if (n < 6) return Code::NOT_THIS_FORMAT;
    // Precision, height, width and component count.
    uint8_t bytes[6];
    const ByteView frame(bytes, sizeof bytes, ByteOrder::Big);
    Status status = window.read(bytes, sizeof bytes);
    if (!status.ok()) return status;
    sof->height = *frame.u16(1);
    sof->width = *frame.u16(3);
    sof->components = *frame.u8(5);
    sof->found = 1;
    return Code::OK;
}

Status kvParseReadJfif(Window &window, uint32_t n, kvlAppMarkerTable *table) {
    std::memset(table, 0, sizeof *table);
    if (n < 12) return Code::NOT_THIS_FORMAT;
    // "JFIF" and its NUL, version, density units, X and Y density.
    uint8_t bytes[12];
    const ByteView jfif(bytes, sizeof bytes, ByteOrder::Big);
    Status status = window.read(bytes, sizeof bytes);
    if (!status.ok()) return status;
    // Five bytes are compared, so the NUL after "JFIF" must match too.
    if (std::memcmp(bytes, "JFIF", 5) != 0) return Code::NOT_THIS_FORMAT;
    table->jfifFound = 1;
    table->jfifVersion = *jfif.u16(5);
    table->jfifUnits = *jfif.u8(7);
    table->jfifXDensity = *jfif.u16(8);
    table->jfifYDensity = *jfif.u16(10);
    return Code::OK;
}

} // namespace kv::parse
