// The TIFF-based probes (heap in TIFF, TR2, Exif TIFF, 16-bit TIFF), the
// write-back of a TIFF's heap, and the small TIFF readers they share.
#ifndef KV_PARSE_TIFF_PROBES_H
#define KV_PARSE_TIFF_PROBES_H

#include "io/internalStream.h"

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
// ("II"/"MM", else Code::NOT_THIS_FORMAT) and, when the first directory
// is at 8, its entry count and entries. A first directory elsewhere gives
// Code::IFD0_NOT_AT_8 with only the byte order set.
Status kvParseReadTiffHeader(const uint8_t *window, const uint8_t **entries, uint16_t *count,
                                    uint16_t *bigEndian);

// The first of count entries whose stored tag, in the file's order, is tag;
// null when there is none.
const uint8_t *kvParseFindIfdEntry(uint16_t tag, uint16_t count, uint16_t bigEndian,
                                   const uint8_t *entries);

// Decodes an entry; types other than BYTE, ASCII, SHORT, LONG, RATIONAL and
// UNDEFINED, and byte counts beyond 32 bits, give Code::NOT_THIS_FORMAT.
Status kvParseDecodeIfdEntry(uint16_t bigEndian, const uint8_t *entry,
                                    kvlIfdEntryInfo *info);

// Heap in TIFF: the heap of tag 0x9219 of the first directory, of type
// "TIFP", and the image information of that directory.
Status kvParseProbeTiffHeap(kvParseInternalStream *istream, kvlHeapObject *heap,
                                   kvlTiffInfo *tiffInfo);

// Writes the probe's heap, edited in place, back over the value of tag
// 0x9219; it must have exactly that value's size (else
// Code::LENGTH_MISMATCH).
Status kvParseTiffHeapWriteBack(kvParseInternalStream *istream, const kvlHeapObject *heap);

// TR2: "TR" and major version 2 at offset 8, and the Exif directory tag in
// the first directory. The buffer gets the byte order and the first
// directory's offset.
Status kvParseProbeTr2(kvParseInternalStream *istream, kvlExifBuffer *exif);
// Exif TIFF: the Exif directory tag in the first directory.
Status kvParseProbeExifTiff(kvParseInternalStream *istream, kvlExifBuffer *exif);
// 16-bit TIFF: the first BitsPerSample value of the first directory is 16.
Status kvParseProbeTiff16(kvParseInternalStream *istream, kvlExifBuffer *exif);

// Locates a TIFF structure at a stream offset: header, first and second
// directory. A structure without a byte-order mark leaves the record as it
// is and gives 0.
Status kvParseReadEmbeddedTiff(kvParseInternalStream *istream, uint32_t offset,
                                      kvlEmbeddedTiffInfo *info);

// Model (272) and Make (271) of a TIFF's first directory, each at most 31
// characters and a NUL (empty when not ASCII). Code::NOT_FOUND when one
// is missing.
Status kvParseReadTiffMakeModel(kvParseInternalStream *istream, char *model, char *make);

// Where the value of a tag of the first directory of the TIFF at stream
// position 0 lies (byte order and directory from its header), and its
// length in bytes: the count times the size of the entry's type, all 32
// bits of the count. A value of up to 4 bytes lies in the entry itself. The
// tag is looked up whatever its type; type is not checked. 0x04000050 when
// the tag is absent or its type unknown, 0x0400002C for a stream without a
// TIFF header, 0x0400002D for a directory that does not fit the stream.
kvlResult kvParseLocateTiffTag(kvParseInternalStream *istream, uint16_t tag, uint16_t type,
                               uint32_t *position, uint32_t *count);

} // namespace kv::parse

#endif
