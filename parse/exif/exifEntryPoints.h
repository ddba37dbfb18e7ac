// Entry points that put the directory walkers to work on an Exif block, a
// maker note inside it, or a TIFF file's stream. The memory forms answer
// NOT_THIS_FORMAT when the start IFD cannot be found.
#ifndef KV_PARSE_EXIF_ENTRY_POINTS_H
#define KV_PARSE_EXIF_ENTRY_POINTS_H

#include "exif/ifdWalk.h"

namespace kv::parse {

// Examines the footer at the end of a maker note (offset and length from the
// TIFF header): the maker note's byte order, stored into the buffer, and how
// far the note has moved since it was written (`correction`, taken off the
// offsets of its out-of-line values).
Status kvParseMakerNoteFooter(kvlExifBuffer *buffer, uint32_t noteOffset, uint32_t noteLength,
                              int64_t *correction);

// Copy forms over the buffer (what kvParseExifProperty exports) and over the
// maker note whose offset the buffer's ifd0Offset holds. NOT_THIS_FORMAT
// when the start directory cannot be found.
Status walkExif(kvlExifBuffer *buffer, kvlExifRequest *list);
Status kvParseMakerNoteProperty(kvlExifBuffer *buffer, kvlExifRequest *list, uint32_t noteOffset,
                                uint32_t noteLength);
// In-place forms: VALUE requests receive pointers into the buffer's block.
Status kvParseExifLocate(kvlExifBuffer *buffer, kvlExifRequest *list);
Status kvParseMakerNoteLocate(kvlExifBuffer *buffer, kvlExifRequest *list, uint32_t noteOffset,
                              uint32_t noteLength);

// Copy forms over a stream, from the IFD at an absolute stream position; the
// other offsets count from the TIFF header at headerPosition (0 for
// kvParseStreamProperty).
Status kvParseStreamProperty(Source &source, uint32_t ifdPosition, uint8_t bigEndian,
                             kvlExifRequest *list);
Status kvParseStreamPropertyAt(Source &source, uint32_t ifdPosition, uint8_t bigEndian,
                               kvlExifRequest *list, uint32_t headerPosition);
// In-place form over a stream through the reference's open window.
Status kvParseStreamLocate(kvlExifStreamRef *ref, kvlExifRequest *list);

// Runs a request list over the maker note at noteOffset (noteLength bytes,
// both from the TIFF header) of an Exif block, which is left unchanged.
// NOT_THIS_FORMAT for a note at offset 0 or without a usable directory.
Status kvParseReadMakerNoteList(const kvlExifBuffer *exif, uint32_t noteOffset, uint32_t noteLength,
                                kvlExifRequest *list);

} // namespace kv::parse

#endif
