// Walkers that run an Exif request list against TIFF image file directories:
// copy forms (values handed out in host byte order) and in-place forms (where
// the raw bytes lie), each over a block in memory or over a stream.
#ifndef KV_PARSE_IFD_WALK_H
#define KV_PARSE_IFD_WALK_H

#include "io/source.h"
#include "support/byteView.h"

namespace kv::parse {

// A TIFF file seen through a stream, the stream form of kvlExifBuffer.
struct kvlExifStreamRef {
    Source *source;          // the file
    Window *window;          // opened over it by the caller; its size is the readable length
    uint32_t headerPosition; // stream position of the TIFF header
    uint8_t bigEndian;
    uint32_t ifdOffset; // offset from the TIFF header of the IFD where the walk starts
};

// TIFF field types the walkers read. The names are scoped; the values stay
// plain numbers, since they are compared with the type words of files and
// requests.
namespace tiff {
enum Type : uint16_t {
    Byte = 1,
    Ascii = 2,
    Short = 3,
    Long = 4,
    Rational = 5,
    Undefined = 7,
    SLong = 9,
    SRational = 10,
};
} // namespace tiff

// Element count and element size of a value as the walkers read it: the
// count's low 16 bits, rationals as twice as many 4-byte words. False for
// types that are never read.
bool kvParseTiffElements(uint16_t type, uint32_t count, uint32_t *elements, uint32_t *elementSize);
// True when the value sits in the entry's own value field.
bool kvParseTiffInline(uint16_t type, uint32_t elements, uint32_t elementSize);

// The TIFF data of an Exif buffer, in its byte order; absent without one.
ByteView kvParseTiffView(const kvlExifBuffer *buffer);
// The entries of the directory at `offset` when the data holds its count and
// all its entries; absent otherwise.
ByteView ifdEntries(ByteView tiff, uint64_t offset);
// The rule for values out of line in a block: n bytes from `at` end before
// the block's last byte.
bool endsBeforeLastByte(ByteView block, uint64_t at, uint64_t n);
// True when an IFD at offset o fits the block: its count and its entries.
bool kvParseIfdFits(const kvlExifBuffer *buffer, uint32_t o);

// Finds the IFD where a memory walk starts. With ifd0Offset 0 the byte order
// and IFD0 offset come from the TIFF header and are stored into the buffer.
// Code::NOT_THIS_FORMAT when there is no usable start IFD.
Status kvParseFindStartIfd(kvlExifBuffer *buffer);

// Memory copy walker from the buffer's ifd0Offset. `correction` is taken off
// the offset of every out-of-line value a VALUE request reads.
Status kvParseIfdWalk(const kvlExifBuffer *buffer, kvlExifRequest *list, int64_t correction);

// Memory in-place walker: VALUE requests receive a pointer to the raw bytes.
Status kvParseIfdLocate(const kvlExifBuffer *buffer, kvlExifRequest *list, int64_t correction);

// Stream copy walker: the first IFD at an absolute stream position, every
// other offset relative to the TIFF header at headerPosition.
Status kvParseIfdWalkStream(Window &window, uint32_t ifdPosition, uint32_t headerPosition,
                            uint8_t bigEndian, kvlExifRequest *list);

// Stream in-place walker: VALUE requests receive the raw bytes as stored and
// their offset from the header; `readable` bounds every value.
Status kvParseIfdLocateStream(Window &window, uint32_t headerPosition, uint8_t bigEndian,
                              uint32_t ifdOffset, uint32_t readable, kvlExifRequest *list);

// One entry of an Exif request list.
inline kvlExifRequest kvParseExifRequest(uint16_t kind, uint16_t tag = 0, uint16_t type = 0,
                                         const void *dest = nullptr, uint32_t size = 0) {
    kvlExifRequest r{};
    r.kind = kind;
    r.tag = tag;
    r.type = type;
    r.dest = reinterpret_cast<uintptr_t>(dest);
    r.size = size;
    return r;
}

} // namespace kv::parse

#endif
