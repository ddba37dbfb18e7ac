// The containers the kit tells apart: what the container probe answers.
#ifndef KV_PARSE_CONTAINER_H
#define KV_PARSE_CONTAINER_H

#include <cstdint>

namespace kv::parse {

enum class Container : uint16_t {
    TiffHeap = 0,  // TIFF whose first directory holds a "TIFP" heap in tag 0x9219
    JpegHeap = 1,  // heap of type "JPGM" in an APP0 after the JFIF APP0
    Trw = 2,       // "TVDR" heap file with a properties record 0x300A
    ExifJpeg = 3,  // Exif or "RuZa" block in APP1
    ExifTiff = 4,  // TIFF whose first directory has the Exif directory tag
    Tiff16 = 5,    // TIFF with 16 bits per sample
    Tr2 = 6,       // TIFF with "TR" and major version 2 at offset 8
    JpegTr2 = 7,   // Exif JPEG whose maker note points at an embedded TR2 structure
    None = 0xFFFF, // nothing recognised
};

} // namespace kv::parse

#endif
