// Numbers of the TIFF and Exif tags that the parsing library looks up by
// name in more than one place, and the byte-order mark of a TIFF header.
#ifndef KV_PARSE_TIFF_TAGS_H
#define KV_PARSE_TIFF_TAGS_H

#include <cstdint>

namespace kv::parse {

constexpr uint16_t kvlTagImageWidth = 256;
constexpr uint16_t kvlTagImageLength = 257;
constexpr uint16_t kvlTagBitsPerSample = 258;
constexpr uint16_t kvlTagCompression = 259;
constexpr uint16_t kvlTagPhotometric = 262;
constexpr uint16_t kvlTagMake = 271;
constexpr uint16_t kvlTagModel = 272;
constexpr uint16_t kvlTagStripOffsets = 273;
constexpr uint16_t kvlTagStripByteCounts = 279;
constexpr uint16_t kvlTagIptc = 33723;       // IIM (IPTC-NAA) data
constexpr uint16_t kvlTagExifIfd = 34665;    // the Exif directory
constexpr uint16_t kvlTagIccProfile = 34675; // an embedded ICC profile
constexpr uint16_t kvlTagMakerNote = 37500;  // in the Exif directory

// "II" (little-endian) or "MM" (big-endian) at p.
inline bool kvParseOrderMark(const uint8_t *p, bool *bigEndian) {
    if (p[0] != p[1] || (p[0] != 'I' && p[0] != 'M')) return false;
    *bigEndian = p[0] == 'M';
    return true;
}

} // namespace kv::parse

#endif
