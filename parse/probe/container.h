// The containers the kit tells apart: what the container probe answers.
#ifndef KV_PARSE_CONTAINER_H
#define KV_PARSE_CONTAINER_H

#include <cstdint>

namespace kv::parse {

typedef uint16_t kvlContainerType;

enum : kvlContainerType {
    CONTAINER_TIFF_HEAP = 0, // TIFF whose first directory holds a "TIFP" heap in tag 0x9219
    CONTAINER_JPEG_HEAP = 1, // heap of type "JPGM" in an APP0 after the JFIF APP0
    CONTAINER_TRW = 2,       // "TVDR" heap file with a properties record 0x300A
    CONTAINER_EXIF_JPEG = 3, // Exif or "RuZa" block in APP1
    CONTAINER_EXIF_TIFF = 4, // TIFF whose first directory has the Exif directory tag
    CONTAINER_TIFF16 = 5,    // TIFF with 16 bits per sample
    CONTAINER_TR2 = 6,       // TIFF with "TR" and major version 2 at offset 8
    CONTAINER_JPEG_TR2 = 7,  // Exif JPEG whose maker note points at an embedded TR2 structure
    CONTAINER_NONE = 0xFFFF, // nothing recognised
};

} // namespace kv::parse

#endif
