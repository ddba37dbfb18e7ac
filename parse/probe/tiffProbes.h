// The TIFF-based probes (heap in TIFF, TR2, Exif TIFF, 16-bit TIFF), the
// write-back of a TIFF's heap, and the small TIFF readers they share.
#ifndef KV_PARSE_TIFF_PROBES_H
#define KV_PARSE_TIFF_PROBES_H

#include "io/source.h"
#include "support/byteView.h"

namespace kv::parse {

// The window through which the heap-in-TIFF probe, its write-back and the
// make-and-model reader see a first directory: 398 bytes, which hold 32
// entries.
constexpr uint32_t kvlTiffWindowSize = 398;
constexpr uint16_t kvlTiffWindowEntries = 32;

// TIFF private tag holding a "TIFP" heap.
constexpr uint16_t kvlTiffHeapTag = 0x9219;

// A decoded directory entry.
struct kvlIfdEntryInfo {
    uint16_t tag;
    uint16_t type;
    uint32_t byteCount; // count times the element size of the type
    uint32_t offset;    // the value field as one u32 in the file's order
    uint32_t value;     // when byteCount <= 4: SHORTs turned to host order one
                        // by one, a LONG as a whole, other types as stored
    uint32_t raw;       // the value field as stored
};

// Reads a TIFF header from the first 398 bytes of a file: the byte order
// ("II"/"MM", else NOT_THIS_FORMAT) and, when the first directory is at 8,
// its entry count and entries: the window's bytes from offset 10 on, in the
// file's order. A first directory elsewhere gives IFD0_NOT_AT_8 with only
// the byte order set.
Status kvParseReadTiffHeader(ByteView window, ByteView *entries, uint16_t *count,
                             uint16_t *bigEndian);

// The first of `count` entries whose tag is tag, among the entries the view
// holds (12 bytes each, in the view's order); absent when there is none.
ByteView kvParseFindIfdEntry(uint16_t tag, uint32_t count, ByteView entries);

// Decodes an entry; types other than BYTE, ASCII, SHORT, LONG, RATIONAL and
// UNDEFINED, and byte counts beyond 32 bits, give Code::NOT_THIS_FORMAT.
Status kvParseDecodeIfdEntry(ByteView entry, kvlIfdEntryInfo *info);

// Heap in TIFF: the heap of tag 0x9219 of the first directory, of type
// "TIFP", and the image information of that directory.
Status kvParseProbeTiffHeap(Source &source, kvlHeapObject *heap, kvlTiffInfo *tiffInfo);

// Writes the probe's heap, edited in place, back over the value of tag
// 0x9219; it must have exactly that value's size (else
// Code::LENGTH_MISMATCH).
Status kvParseTiffHeapWriteBack(Source &source, const kvlHeapObject *heap);

// TR2: "TR" and major version 2 at offset 8, and the Exif directory tag in
// the first directory. The buffer gets the byte order and the first
// directory's offset.
Status kvParseProbeTr2(Source &source, kvlExifBuffer *exif);
// Exif TIFF: the Exif directory tag in the first directory.
Status kvParseProbeExifTiff(Source &source, kvlExifBuffer *exif);
// 16-bit TIFF: the first BitsPerSample value of the first directory is 16.
Status kvParseProbeTiff16(Source &source, kvlExifBuffer *exif);

// Locates a TIFF structure at a stream offset: header, first and second
// directory. A structure without a byte-order mark leaves the record as it
// is and gives 0.
Status kvParseReadEmbeddedTiff(Source &source, uint32_t offset, kvlEmbeddedTiffInfo *info);

// Model (272) and Make (271) of a TIFF's first directory, each at most 31
// characters and a NUL (empty when not ASCII). Code::NOT_FOUND when one
// is missing.
Status kvParseReadTiffMakeModel(Source &source, char *model, char *make);

// Where the value of a tag of the first directory of the TIFF at stream
// position 0 lies (byte order and directory from its header), and its
// length in bytes: the count times the size of the entry's type, all 32
// bits of the count. A value of up to 4 bytes lies in the entry itself. The
// tag is looked up whatever its type; type is not checked.
// PROPERTIES_UNAVAILABLE when the tag is absent or its type unknown,
// NOT_THIS_FORMAT for a stream without a TIFF header, CORRUPT for a
// directory that does not fit the stream; a host callback's failure wins.
Status kvParseLocateTiffTag(Source &source, uint16_t tag, uint16_t type, uint32_t *position,
                            uint32_t *count);

} // namespace kv::parse

#endif
