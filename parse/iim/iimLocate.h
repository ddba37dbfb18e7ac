// Where a file's IIM block lies.
#ifndef KV_PARSE_IIM_LOCATE_H
#define KV_PARSE_IIM_LOCATE_H

#include "probe/probedFile.h"

namespace kv::parse {

// The 26 bytes that open an APP13 payload holding IIM: "Photoshop 3.0", a
// NUL, "8BIM", resource 0x0404, an empty name (00 00), the resource size as
// a big-endian u32. The IIM follows them.
constexpr uint32_t kvlIimApp13HeadSize = 26;
extern const uint8_t kvlIimApp13Signature[24]; // the head up to the size's low half

// Position and count of the IIM block. TIFF files (heap in TIFF, Exif TIFF,
// 16-bit TIFF, and a plain TIFF whose Make is "Tavex" and whose Model is
// "ORV M3300K" or "ORV M7700K"): the value of tag 33723 and its length in
// bytes. Exif JPEGs: the data of the first APP13 segment before the scan
// whose payload opens with kvlIimApp13Signature, and the resource size,
// cut to what the segment holds. type receives the container
// (Container::None for a plain TIFF). PROPERTIES_UNAVAILABLE when the file has
// no IIM; CORRUPT for containers without an IIM place. A host callback's
// failure wins; memory that cannot be had (also while the file is probed)
// is the answer.
Status kvParseLocateIim(ProbedFile &file, uint32_t *position, uint32_t *count, Container *type);

} // namespace kv::parse

#endif
