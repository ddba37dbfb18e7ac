// One interpretation of the request list (walkLevel) over four sources that
// differ only in how directories and values are fetched and bounded. Every
// offset and count comes from the file: sums are formed in 64 bits and every
// byte is bounded by the block or the stream before it is touched.
#include "exif/ifdWalk.h"

#include "exif/tiffTags.h"
#include "support/kvlAlloc.h"
#include "support/kvlByteOrder.h"

#include <algorithm>
#include <cstring>

namespace kv::parse {

namespace {

constexpr uint32_t kEntrySize = 12;
constexpr uint64_t kMaxPosition = 0xFFFFFFFFu;

// One directory entry, decoded.
struct Entry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0; // as stored; the walkers use its low 16 bits
    uint32_t field = 0; // value field in host order
    uint8_t raw[4] = {};
    uint64_t at = 0; // where the entry lies (offset from the header or stream position)
};

// The 12 bytes of an entry, which the caller has checked are there.
Entry decodeEntry(const uint8_t *p, bool bigEndian, uint64_t at) {
    Entry e;
    e.tag = kvlGetU16Order(p, bigEndian);
    e.type = kvlGetU16Order(p + 2, bigEndian);
    e.count = kvlGetU32Order(p + 4, bigEndian);
    e.field = kvlGetU32Order(p + 8, bigEndian);
    std::memcpy(e.raw, p + 8, 4);
    e.at = at;
    return e;
}

// The layout of a value as the walkers read it.
struct ValueShape {
    uint32_t elements = 0;
    uint32_t elementSize = 0;
    bool inEntry = false;
    uint32_t bytes() const { return elements * elementSize; } // at most 65535 * 8
};

bool valueShape(const Entry &e, ValueShape *shape) {
    if (!kvParseTiffElements(e.type, e.count, &shape->elements, &shape->elementSize)) return false;
    shape->inEntry = kvParseTiffInline(e.type, shape->elements, shape->elementSize);
    return true;
}

// Copies n elements, turning 2- and 4-byte words from the file's order to the host's.
void copyElements(uint8_t *dst, const uint8_t *src, uint32_t n, uint32_t elementSize,
                  bool bigEndian) {
    if (elementSize == 1) {
        if (n != 0) std::memcpy(dst, src, n);
    } else if (elementSize == 2) {
        for (uint32_t i = 0; i < n; ++i) {
            uint16_t v = kvlGetU16Order(src + 2 * i, bigEndian);
            std::memcpy(dst + 2 * i, &v, 2);
        }
    } else {
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t v = kvlGetU32Order(src + 4 * i, bigEndian);
            std::memcpy(dst + 4 * i, &v, 4);
        }
    }
}

// Copy forms with size 0: dest is the address of the caller's pointer variable.
void storeNewBlock(const kvlExifRequest &r, void *block) {
    *reinterpret_cast<void **>(r.dest) = block;
}

// Where a copy-form VALUE request puts its elements: the caller's buffer, or
// a new zero-filled block for the whole value when size is 0. False when that
// block cannot be allocated.
bool copyDestination(kvlExifRequest &r, const ValueShape &shape, uint8_t **dst, uint32_t *n) {
    if (r.size == 0) {
        void *block = kvlAlloc(shape.bytes());
        storeNewBlock(r, block);
        if (block == nullptr) return false;
        *dst = static_cast<uint8_t *>(block);
        *n = shape.elements;
    } else {
        *dst = reinterpret_cast<uint8_t *>(r.dest);
        *n = std::min(shape.elements, r.size / shape.elementSize);
    }
    return true;
}

// A copy-form request that cannot be satisfied leaves no block behind.
void dropNewBlock(const kvlExifRequest &r, uint8_t *dst) {
    if (r.size != 0) return;
    kvlFree(dst);
    storeNewBlock(r, nullptr);
}

// LOCATE: the entry's value field and count, when field and count (in
// elements, as the request reports it) stay within `limit`.
bool locateWithin(kvlExifRequest &r, const Entry &e, uint32_t limit) {
    uint32_t c = e.count & 0xFFFFu;
    if (e.field > limit || c > limit || uint64_t{e.field} + c > limit) return false;
    r.type = e.type;
    r.size = c;
    r.dest = e.field;
    r.found = 1;
    return true;
}

// ---------------------------------------------------------------------------
// The request list, interpreted once for all walkers.

struct LevelEnd {
    Status status;
    bool walkOver; // END met, or a status that ends the whole walk
};

// From an ENTER whose sub-IFD is not there to its matching LEAVE; false when
// the block has no end.
bool skipBlock(kvlExifRequest *&cursor) {
    uint32_t depth = 1;
    for (kvlExifRequest *k = cursor + 1;; ++k) {
        if (k->kind == EXIF_REQ_END || k->kind == EXIF_REQ_NEXT_IFD) return false;
        if (k->kind == EXIF_REQ_ENTER) {
            ++depth;
        } else if (k->kind == EXIF_REQ_LEAVE && --depth == 0) {
            cursor = k;
            k->found = 0;
            return true;
        }
    }
}

// Directories: Level; find(level, tag, entry); next(level, moved) -> status;
// subUsable(offset); openSub(level, offset) -> status; value(request, entry)
// -> status; locate(request, entry).
//
// A value that is not there or cannot be read leaves its request unfound and
// the walk goes on; memory that cannot be had for a value ends the walk with
// NO_MEMORY, since the request would otherwise be taken as absent from the
// file.
template <class Directories>
LevelEnd walkLevel(Directories &src, typename Directories::Level &level, kvlExifRequest *&cursor) {
    for (;; ++cursor) {
        kvlExifRequest &r = *cursor;
        r.found = 0;
        Entry e;
        switch (r.kind) {
        case EXIF_REQ_END: return {Code::OK, true};
        case EXIF_REQ_VALUE:
            if (src.find(level, r.tag, &e) && e.type == r.type)
                if (Status status = src.value(r, e); !status.ok()) return {status, true};
            break;
        case EXIF_REQ_LOCATE:
            if (src.find(level, r.tag, &e)) src.locate(r, e);
            break;
        case EXIF_REQ_NEXT_IFD: {
            bool moved = false;
            Status status = src.next(level, &moved);
            if (!status.ok()) return {status, true};
            if (!moved) return {Code::OK, false}; // the cursor stays on this request
            r.found = 1;
            break;
        }
        case EXIF_REQ_ENTER:
            if (src.find(level, r.tag, &e) && src.subUsable(e.field)) {
                r.type = e.type;
                r.found = 1;
                typename Directories::Level sub;
                Status status = src.openSub(sub, e.field);
                if (!status.ok()) return {status, true};
                ++cursor;
                LevelEnd end = walkLevel(src, sub, cursor);
                if (!end.status.ok() || end.walkOver) return end;
            } else if (!skipBlock(cursor)) {
                return {Code::BAD_REQUEST, true};
            }
            break;
        case EXIF_REQ_LEAVE: r.found = 1; return {Code::OK, false};
        default: return {Code::BAD_REQUEST, true};
        }
    }
}

template <class Directories>
Status runWalk(Directories &src, typename Directories::Level &first, kvlExifRequest *list) {
    kvlExifRequest *cursor = list;
    return walkLevel(src, first, cursor).status;
}

// ---------------------------------------------------------------------------
// TIFF data in memory.

class MemoryDirectories {
public:
    // A directory the block holds whole: its count and its entries.
    struct Level {
        uint32_t offset = 0;
        ByteView entries;
    };

    MemoryDirectories(const kvlExifBuffer *buffer, int64_t correction)
        : tiff_(kvParseTiffView(buffer)), correction_(correction) {}

    bool open(Level &level, uint32_t offset) const {
        const ByteView entries = ifdEntries(tiff_, offset);
        if (!entries.present()) return false;
        level.offset = offset;
        level.entries = entries;
        return true;
    }

    bool find(const Level &level, uint16_t tag, Entry *e) const {
        const ByteView &entries = level.entries;
        for (uint32_t at = 0; at < entries.size(); at += kEntrySize) {
            if (entries.u16(at) == tag) {
                *e = decodeEntry(entries.data() + at, tiff_.bigEndian(), level.offset + 2 + at);
                return true;
            }
        }
        return false;
    }

    Status next(Level &level, bool *moved) const {
        // A next-IFD word beyond the block means there is no next IFD.
        const std::optional<uint32_t> offset =
            tiff_.u32(uint64_t{level.offset} + 2 + level.entries.size());
        *moved = offset.value_or(0) != 0 && open(level, *offset);
        return Code::OK;
    }

    bool subUsable(uint32_t offset) const { return ifdEntries(tiff_, offset).present(); }

    Status openSub(Level &level, uint32_t offset) const {
        open(level, offset);
        return Code::OK;
    }

    void locate(kvlExifRequest &r, const Entry &e) const { locateWithin(r, e, tiff_.size()); }

protected:
    // The raw bytes of a value and their offset from the header: inside the
    // entry, or out of line (corrected) ending before the block's last byte.
    ByteView valueBytes(const Entry &e, const ValueShape &shape, uint32_t *offset) const {
        if (shape.inEntry) {
            *offset = static_cast<uint32_t>(e.at + 8);
            return tiff_.sub(*offset, shape.bytes());
        }
        const int64_t off = int64_t{e.field} - correction_;
        if (off < 0 || !endsBeforeLastByte(tiff_, static_cast<uint64_t>(off), shape.bytes()))
            return {};
        *offset = static_cast<uint32_t>(off);
        return tiff_.sub(*offset, shape.bytes());
    }

    ByteView tiff_;
    int64_t correction_;
};

class MemoryCopy : public MemoryDirectories {
public:
    using MemoryDirectories::MemoryDirectories;

    Status value(kvlExifRequest &r, const Entry &e) const {
        ValueShape shape;
        if (r.dest == 0 || !valueShape(e, &shape)) return Code::OK;
        uint32_t offset;
        const ByteView src = valueBytes(e, shape, &offset);
        if (!src.present()) {
            if (r.size == 0) storeNewBlock(r, nullptr);
            return Code::OK;
        }
        uint8_t *dst;
        uint32_t n;
        if (!copyDestination(r, shape, &dst, &n)) return Code::NO_MEMORY;
        copyElements(dst, src.data(), n, shape.elementSize, tiff_.bigEndian());
        r.size = n * shape.elementSize;
        r.found = 1;
        r.type = e.type;
        r.offset = offset;
        return Code::OK;
    }
};

class MemoryLocate : public MemoryDirectories {
public:
    using MemoryDirectories::MemoryDirectories;

    Status value(kvlExifRequest &r, const Entry &e) const {
        ValueShape shape;
        uint32_t offset;
        if (!valueShape(e, &shape)) return Code::OK;
        const ByteView bytes = valueBytes(e, shape, &offset);
        if (!bytes.present()) return Code::OK;
        r.dest = reinterpret_cast<uintptr_t>(bytes.data());
        r.size = shape.bytes();
        r.type = e.type;
        r.found = 1;
        return Code::OK;
    }
};

// ---------------------------------------------------------------------------
// TIFF files through a stream, read through a window at 64-bit positions.

bool readAt(Window &window, uint64_t position, uint32_t n, void *dst) {
    return window.readAt(position, dst, n).ok();
}

// A TIFF file through a stream: each level holds its IFD's entries and
// next-IFD word, read in one go.
class StreamCopy {
public:
    struct Level {
        Level() = default;
        Level(const Level &) = delete;
        Level &operator=(const Level &) = delete;
        ~Level() { kvlFree(entries); }
        uint8_t *entries = nullptr; // 12 * count + 4 bytes
        uint16_t count = 0;
        bool hasNext = false;
        uint64_t position = 0; // stream position of the IFD
    };

    StreamCopy(Window &window, uint32_t header, bool bigEndian)
        : window_(window), header_(header), bigEndian_(bigEndian) {}

    // An IFD that cannot be read counts as one without entries and next IFD.
    Status load(Level &level, uint64_t position) {
        kvlFree(level.entries);
        level.entries = nullptr;
        level.count = 0;
        level.hasNext = false;
        level.position = position;
        uint8_t countBytes[2];
        if (!readAt(window_, position, 2, countBytes)) return Code::OK;
        uint16_t count = kvlGetU16Order(countBytes, bigEndian_);
        uint32_t bytes = kEntrySize * count + 4;
        auto *entries = static_cast<uint8_t *>(kvlAllocUninit(bytes));
        if (entries == nullptr) return Code::NO_MEMORY;
        if (!window_.read(entries, bytes).ok()) {
            kvlFree(entries);
            return Code::OK;
        }
        level.entries = entries;
        level.count = count;
        level.hasNext = true;
        return Code::OK;
    }

    bool find(const Level &level, uint16_t tag, Entry *e) const {
        for (uint32_t i = 0; i < level.count; ++i) {
            const uint8_t *p = level.entries + kEntrySize * i;
            if (kvlGetU16Order(p, bigEndian_) == tag) {
                *e = decodeEntry(p, bigEndian_, level.position + 2 + kEntrySize * i);
                return true;
            }
        }
        return false;
    }

    Status next(Level &level, bool *moved) {
        if (!level.hasNext) return Code::OK;
        uint32_t offset = kvlGetU32Order(level.entries + kEntrySize * level.count, bigEndian_);
        if (offset == 0) return Code::OK;
        *moved = true;
        return load(level, uint64_t{header_} + offset);
    }

    bool subUsable(uint32_t offset) const { return offset != 0; }

    Status openSub(Level &level, uint32_t offset) {
        return load(level, uint64_t{header_} + offset);
    }

    void locate(kvlExifRequest &r, const Entry &e) const {
        uint64_t position = uint64_t{header_} + e.field;
        if (position > kMaxPosition) return; // no such stream position
        r.type = e.type;
        r.size = e.count & 0xFFFFu;
        r.dest = static_cast<uintptr_t>(position);
        r.found = 1;
    }

    Status value(kvlExifRequest &r, const Entry &e) const {
        ValueShape shape;
        if (r.dest == 0 || !valueShape(e, &shape)) return Code::OK;
        uint64_t position = shape.inEntry ? e.at + 8 : uint64_t{header_} + e.field;
        if (!shape.inEntry && position + shape.bytes() > window_.size()) {
            if (r.size == 0) storeNewBlock(r, nullptr);
            return Code::OK;
        }
        uint8_t *dst;
        uint32_t n;
        if (!copyDestination(r, shape, &dst, &n)) return Code::NO_MEMORY;
        const ValueRead read = readValue(e, shape, position, dst, n);
        if (read != ValueRead::Done) {
            dropNewBlock(r, dst);
            return read == ValueRead::NoMemory ? Code::NO_MEMORY : Code::OK;
        }
        r.size = n * shape.elementSize;
        r.found = 1;
        r.type = e.type;
        r.offset = static_cast<uint32_t>(position);
        return Code::OK;
    }

private:
    enum class ValueRead { Done, Unread, NoMemory };

    ValueRead readValue(const Entry &e, const ValueShape &shape, uint64_t position, uint8_t *dst,
                        uint32_t n) const {
        if (shape.inEntry) {
            copyElements(dst, e.raw, n, shape.elementSize, bigEndian_);
            return ValueRead::Done;
        }
        if (n == 0) return ValueRead::Done;
        uint32_t bytes = n * shape.elementSize;
        if (shape.elementSize == 1)
            return readAt(window_, position, bytes, dst) ? ValueRead::Done : ValueRead::Unread;
        auto *words = static_cast<uint8_t *>(kvlAllocUninit(bytes));
        if (words == nullptr) return ValueRead::NoMemory;
        bool ok = readAt(window_, position, bytes, words);
        if (ok) copyElements(dst, words, n, shape.elementSize, bigEndian_);
        kvlFree(words);
        return ok ? ValueRead::Done : ValueRead::Unread;
    }

    Window &window_;
    uint32_t header_;
    bool bigEndian_;
};

// A TIFF file through a stream, entries read one at a time; values are
// handed out as stored.
class StreamLocate {
public:
    struct Level {
        uint32_t offset = 0; // from the header
        uint16_t count = 0;
    };

    StreamLocate(Window &window, uint32_t header, bool bigEndian, uint32_t readable)
        : window_(window), header_(header), bigEndian_(bigEndian), readable_(readable) {}

    // An IFD without entries is an error where a list expects to find one:
    // the first IFD and every sub-IFD, not an IFD reached through its chain.
    Status open(Level &level, uint32_t offset, bool mayBeEmpty) {
        uint8_t countBytes[2];
        level.offset = offset;
        level.count = readAt(window_, uint64_t{header_} + offset, 2, countBytes)
                          ? kvlGetU16Order(countBytes, bigEndian_)
                          : 0;
        return level.count == 0 && !mayBeEmpty ? Code::BAD_REQUEST : Code::OK;
    }

    bool find(const Level &level, uint16_t tag, Entry *e) const {
        for (uint32_t i = 0; i < level.count; ++i) {
            uint64_t at = uint64_t{level.offset} + 2 + kEntrySize * i;
            uint8_t bytes[kEntrySize];
            if (!readAt(window_, header_ + at, kEntrySize, bytes)) return false;
            if (kvlGetU16Order(bytes, bigEndian_) == tag) {
                *e = decodeEntry(bytes, bigEndian_, at);
                return true;
            }
        }
        return false;
    }

    Status next(Level &level, bool *moved) {
        uint64_t at = uint64_t{header_} + level.offset + 2 + uint64_t{kEntrySize} * level.count;
        uint8_t bytes[4];
        if (!readAt(window_, at, 4, bytes)) return Code::OK;
        uint32_t offset = kvlGetU32Order(bytes, bigEndian_);
        if (offset == 0) return Code::OK;
        *moved = true;
        return open(level, offset, true);
    }

    bool subUsable(uint32_t offset) const { return offset != 0; }

    Status openSub(Level &level, uint32_t offset) { return open(level, offset, false); }

    void locate(kvlExifRequest &r, const Entry &e) const {
        if (locateWithin(r, e, readable_)) r.offset = e.field - header_;
    }

    Status value(kvlExifRequest &r, const Entry &e) const {
        ValueShape shape;
        if (!valueShape(e, &shape)) return Code::OK;
        uint64_t off = shape.inEntry ? e.at + 8 : e.field;
        if (!shape.inEntry && !outOfLineFits(e, shape)) return Code::OK;
        uint8_t *block = nullptr;
        if (r.dest == 0) {
            block = static_cast<uint8_t *>(kvlAllocUninit(shape.bytes()));
            if (block == nullptr) return Code::NO_MEMORY;
            r.dest = reinterpret_cast<uintptr_t>(block);
            r.size = shape.bytes();
        } else {
            r.size = std::min(r.size, shape.bytes());
        }
        if (!readAt(window_, header_ + off, r.size, reinterpret_cast<void *>(r.dest))) {
            // Nothing was read: no block and no found flag over stale bytes.
            if (block != nullptr) {
                kvlFree(block);
                r.dest = 0;
            }
            return Code::OK;
        }
        r.offset = static_cast<uint32_t>(off);
        r.type = e.type;
        r.found = 1;
        return Code::OK;
    }

private:
    // Bytes may end at the readable end; words must end before it.
    bool outOfLineFits(const Entry &e, const ValueShape &shape) const {
        uint64_t off = e.field, n = shape.bytes();
        if (off == 0 || off >= readable_ || n >= readable_) return false;
        uint64_t end = off + n + header_;
        return shape.elementSize == 1 ? end <= readable_ : end < readable_;
    }

    Window &window_;
    uint32_t header_;
    bool bigEndian_;
    uint32_t readable_;
};

} // namespace

bool kvParseTiffElements(uint16_t type, uint32_t count, uint32_t *elements, uint32_t *elementSize) {
    uint32_t c = count & 0xFFFFu;
    switch (type) {
    case tiff::Byte:
    case tiff::Ascii:
    case tiff::Undefined:
        *elements = c;
        *elementSize = 1;
        return true;
    case tiff::Short:
        *elements = c;
        *elementSize = 2;
        return true;
    case tiff::Long:
    case tiff::SLong:
        *elements = c;
        *elementSize = 4;
        return true;
    case tiff::Rational:
    case tiff::SRational:
        *elements = 2 * c;
        *elementSize = 4;
        return true;
    default: return false;
    }
}

bool kvParseTiffInline(uint16_t type, uint32_t elements, uint32_t elementSize) {
    if (type == tiff::Rational || type == tiff::SRational) return false;
    return elements * elementSize <= 4;
}

ByteView kvParseTiffView(const kvlExifBuffer *buffer) {
    return ByteView(buffer->tiffHeader, buffer->tiffSize, byteOrderOf(buffer->bigEndian != 0));
}

ByteView ifdEntries(ByteView tiff, uint64_t offset) {
    const std::optional<uint16_t> count = tiff.u16(offset);
    return count ? tiff.sub(offset + 2, uint64_t{kEntrySize} * *count) : ByteView();
}

bool endsBeforeLastByte(ByteView block, uint64_t at, uint64_t n) { return block.fits(at, n + 1); }

bool kvParseIfdFits(const kvlExifBuffer *buffer, uint32_t o) {
    return ifdEntries(kvParseTiffView(buffer), o).present();
}

Status kvParseFindStartIfd(kvlExifBuffer *buffer) {
    if (buffer->ifd0Offset == 0) {
        const ByteView header = kvParseTiffView(buffer).sub(0, 8);
        bool bigEndian;
        if (!header.present() || !kvParseOrderMark(header.data(), &bigEndian))
            return Code::NOT_THIS_FORMAT;
        buffer->bigEndian = bigEndian ? 1 : 0;
        buffer->ifd0Offset = *header.withOrder(byteOrderOf(bigEndian)).u32(4);
    }
    return kvParseIfdFits(buffer, buffer->ifd0Offset) ? Code::OK : Code::NOT_THIS_FORMAT;
}

Status kvParseIfdWalk(const kvlExifBuffer *buffer, kvlExifRequest *list, int64_t correction) {
    MemoryCopy src(buffer, correction);
    MemoryCopy::Level first;
    if (!src.open(first, buffer->ifd0Offset)) return Code::NOT_THIS_FORMAT;
    return runWalk(src, first, list);
}

Status kvParseIfdLocate(const kvlExifBuffer *buffer, kvlExifRequest *list, int64_t correction) {
    MemoryLocate src(buffer, correction);
    MemoryLocate::Level first;
    if (!src.open(first, buffer->ifd0Offset)) return Code::NOT_THIS_FORMAT;
    return runWalk(src, first, list);
}

Status kvParseIfdWalkStream(Window &window, uint32_t ifdPosition, uint32_t headerPosition,
                            uint8_t bigEndian, kvlExifRequest *list) {
    StreamCopy src(window, headerPosition, bigEndian != 0);
    StreamCopy::Level first;
    Status status = src.load(first, ifdPosition);
    if (!status.ok()) return status;
    return runWalk(src, first, list);
}

Status kvParseIfdLocateStream(Window &window, uint32_t headerPosition, uint8_t bigEndian,
                              uint32_t ifdOffset, uint32_t readable, kvlExifRequest *list) {
    StreamLocate src(window, headerPosition, bigEndian != 0, readable);
    StreamLocate::Level first;
    Status status = src.open(first, ifdOffset, false);
    if (!status.ok()) return status;
    return runWalk(src, first, list);
}

} // namespace kv::parse
