// The marker walk shared by every JPEG scanner, and the readers of the JFIF
// header and the frame header.
#ifndef KV_PARSE_JPEG_MARKERS_H
#define KV_PARSE_JPEG_MARKERS_H

#include "io/source.h"

namespace kv::parse {

// JPEG marker codes. The names are scoped; the values stay plain bytes, as
// the marker walks read them.
namespace jpeg {
enum Marker : uint8_t {
    Sof0 = 0xC0,
    Soi = 0xD8,
    Eoi = 0xD9,
    App0 = 0xE0,
    App1 = 0xE1,
    App15 = 0xEF,
};
} // namespace jpeg

// Frame headers the scanners accept: SOF0-3 and SOF9-11 (not DHT, JPG, DAC or
// the differential frames).
bool kvParseIsSofMarker(uint8_t marker);

// Markers that stand alone without a length field: SOI, EOI, RST0-7, TEM.
bool kvParseIsStandaloneMarker(uint8_t marker);

// Reads on to the next marker: skips bytes up to 0xFF, fill bytes 0xFF and
// stuffed bytes (0xFF 0x00). On success *marker holds the code and the reader
// stands right after it; otherwise the status of the byte that could not be read.
Status kvParseNextMarker(Window &window, uint8_t *marker);

// Reads a frame header's content of length n into the record (cleared
// first): height, width and component count; found := 1.
Status kvParseReadSof(Window &window, uint32_t n, kvlSofInfo *sof);

// Reads a JFIF APP0's content of length n. Clears the whole table first.
Status kvParseReadJfif(Window &window, uint32_t n, kvlAppMarkerTable *table);

} // namespace kv::parse

#endif
