// Helpers for the writers of IIM, ICC and Exif data: where a JPEG segment
// lies or where a new one belongs, where a new entry belongs in a TIFF
// directory, and moving every offset of a TIFF file after bytes were
// inserted into it. They read and write through the file's source; a host
// callback's failure stays in the source for the caller, and positions and
// statuses never share a return value: a search answers its reading
// window's failure to open (memory that cannot be had, or the host's
// failure to measure the stream) and hands its position out apart.
#ifndef KV_PARSE_SEGMENT_EDIT_H
#define KV_PARSE_SEGMENT_EDIT_H

#include "io/source.h"

namespace kv::parse {

// What the position searches answer when there is no position.
constexpr int64_t kvParseNoPosition = -1;

// From stream position `from`, the position of the 0xFF of the first
// segment with the given APPn marker (0xE0-0xEF), or kvParseNoPosition, in
// *position. The walk reads two bytes at a time, passes SOI, EOI, RST0-7 and
// TEM, skips any other segment by its length and gives up at a second byte
// of 0x00, at a length below 2 or past the end of the stream, and at any
// stream error.
Status kvParseFindAppSegment(Source &source, uint32_t from, uint8_t marker, int64_t *position);

// The same walk from `from`: where a new segment with the given APPn marker
// belongs. That is the position of the first APPn segment with a higher
// number, else the position just after the last APPn segment met;
// kvParseNoPosition when neither was met. The walk does not stop at a
// second byte of 0x00; it ends at the end of the data, a stream error or an
// impossible length.
Status kvParseFindAppInsertPos(Source &source, uint32_t from, uint8_t marker, int64_t *position);

// After delta bytes were inserted at stream position threshold of a TIFF file
// (header at position 0), adds delta to every offset at or past threshold:
// the header's IFD0 offset, next-IFD offsets, offsets of out-of-line values,
// the offset tags of ordinary IFDs (Exif, GPS and interoperability IFDs, the
// maker note, JPEGInterchangeFormat, and the strip, free and tile offsets
// together with every element of their arrays) and the offset tags of the
// maker note. Directories are walked once each, at most 32 of them.
// The first stream failure ends the shift, as does CORRUPT for a directory
// or array that does not fit the stream or an offset that the shift would
// carry outside what its field holds; offsets rewritten before a failure
// stay rewritten.
Status kvParseShiftTiffOffsets(Source &source, uint8_t bigEndian, uint32_t ifd0Offset,
                               uint32_t threshold, int32_t delta);

// The stream position where a new entry with the given tag belongs in the
// IFD at stream position ifdOffset, in *position: the position of the first
// entry with a greater tag, else the position just after the last entry
// (ifdOffset + 2 for an empty IFD). kvParseNoPosition when the count cannot
// be read or the entries do not fit the stream.
Status kvParseFindIfdInsertPos(Source &source, uint8_t bigEndian, uint32_t ifdOffset, uint16_t tag,
                               int64_t *position);

} // namespace kv::parse

#endif
