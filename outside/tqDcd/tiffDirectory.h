// TIFF directories as the Exif-TIFF writer lays them out and the thumbnail
// reader walks them: field types, the tags the library names, and a
// directory read through a view of exactly its extent (count, entries and
// the next-directory word).
#ifndef KV_OUTSIDE_TQDCD_TIFF_DIRECTORY_H
#define KV_OUTSIDE_TQDCD_TIFF_DIRECTORY_H

#include "support/byteView.h"

#include <cstdint>
#include <optional>

namespace kv::dcd {

// Field types, compared with a file's own numbers.
namespace tiff {
enum : uint16_t {
    Byte = 1,
    Ascii = 2,
    Short = 3,
    Long = 4,
    Rational = 5,
    SByte = 6,
    Undefined = 7,
    SShort = 8,
    SLong = 9,
    SRational = 10,
    Float = 11,
    Double = 12,
    Ifd = 13
};

// Bytes of one value of a type; 0 for a type TIFF 6.0 and Exif do not define.
constexpr uint32_t typeSize(uint16_t type) {
    switch (type) {
    case Byte:
    case Ascii:
    case SByte:
    case Undefined: return 1;
    case Short:
    case SShort: return 2;
    case Long:
    case SLong:
    case Float:
    case Ifd: return 4;
    case Rational:
    case SRational:
    case Double: return 8;
    default: return 0;
    }
}
} // namespace tiff

// Tags, compared with a file's own numbers.
namespace tag {
enum : uint16_t {
    NewSubfileType = 254,
    ImageWidth = 256,
    ImageLength = 257,
    BitsPerSample = 258,
    Compression = 259,
    Photometric = 262,
    Make = 271,
    Model = 272,
    StripOffsets = 273,
    Orientation = 274,
    SamplesPerPixel = 277,
    RowsPerStrip = 278,
    StripByteCounts = 279,
    XResolution = 282,
    YResolution = 283,
    PlanarConfiguration = 284,
    ResolutionUnit = 296,
    DateTime = 306,
    WhitePoint = 318,
    PrimaryChromaticities = 319,
    ExifIfd = 34665,
    PixelXDimension = 40962,
    PixelYDimension = 40963,
    InteropIfd = 40965,
    RelatedImageWidth = 4097,
    RelatedImageLength = 4098
};
} // namespace tag

constexpr uint32_t kEntrySize = 12;

// The bytes of a directory of n entries: count, entries, next-directory word.
constexpr uint64_t directoryBytes(uint64_t n) { return 2 + kEntrySize * n + 4; }

// One entry as stored.
struct DirectoryEntry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    ByteView field; // the 4-byte value field, in the directory's order

    // The value's bytes, in 64 bits; 0 for an unknown type.
    uint64_t valueBytes() const { return uint64_t{count} * tiff::typeSize(type); }
    // The value lies in the field itself.
    bool inField() const { return valueBytes() <= 4; }
    // The offset the field holds (for a value outside it).
    uint32_t offset() const { return field.u32(0).value_or(0); }
};

// A directory over a view of exactly its bytes; `at` is where those bytes lie
// in the TIFF data.
class Directory {
public:
    Directory() = default;
    Directory(ByteView bytes, uint32_t at) : bytes_(bytes), at_(at) {}

    // The directory at `at` inside tiff, when its whole extent lies there.
    static std::optional<Directory> within(ByteView tiff, uint64_t at) {
        const std::optional<uint16_t> n = tiff.u16(at);
        if (!n) return std::nullopt;
        const ByteView bytes = tiff.sub(at, directoryBytes(*n));
        if (!bytes.present()) return std::nullopt;
        return Directory(bytes, static_cast<uint32_t>(at));
    }

    uint32_t at() const { return at_; }
    uint16_t count() const { return bytes_.u16(0).value_or(0); }
    uint32_t next() const { return bytes_.u32(2 + uint64_t{kEntrySize} * count()).value_or(0); }
    // Where entry i lies in the TIFF data.
    uint32_t entryAt(uint16_t i) const { return at_ + 2 + kEntrySize * i; }
    ByteView rawEntry(uint16_t i) const { return bytes_.sub(2 + uint64_t{kEntrySize} * i, 12); }

    DirectoryEntry entry(uint16_t i) const {
        const ByteView raw = rawEntry(i);
        DirectoryEntry e;
        e.tag = raw.u16(0).value_or(0);
        e.type = raw.u16(2).value_or(0);
        e.count = raw.u32(4).value_or(0);
        e.field = raw.sub(8, 4);
        return e;
    }
    // The first entry of the tag; an index of count() when there is none.
    uint16_t find(uint16_t wanted) const {
        const uint16_t n = count();
        for (uint16_t i = 0; i < n; ++i)
            if (entry(i).tag == wanted) return i;
        return n;
    }

private:
    ByteView bytes_;
    uint32_t at_ = 0;
};

} // namespace kv::dcd

#endif
