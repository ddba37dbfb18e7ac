// The Exif-TIFF writer, and the reader of the thumbnail such a file carries.
//
// A file of the writer (little-endian; offsets from the file's first byte):
//
//   0   the information object's Exif TIFF structure, unchanged but for its
//       header's IFD0 offset (which names the file's IFD0) and the image size
//       values of its Exif and interoperability IFDs (which follow the
//       object's head, as LONG values). Its own IFD0 stays where it lies, unreferenced; the
//       Exif IFD, the maker note and the interoperability IFD are used in
//       place, so none of their offsets moves. Without Exif data: the 8-byte
//       header alone.
//   P0  IFD0, the image: baseline RGB fields, the resolution of the object's
//       head, and Make, Model, Orientation, DateTime, WhitePoint,
//       PrimaryChromaticities and the Exif IFD pointer as the structure's own
//       IFD0 has them (their values are used where they lie).
//   P1  IFD1, the thumbnail (when there is one): one uncompressed 8-bit RGB
//       strip, NewSubfileType 1.
//   T   the thumbnail's strip, width x height x 3 bytes.
//   D   the image's strips of about 64 KiB each, rows in arrival order.
//
// Every part is padded to an even offset. All before D is known when the
// writer opens, so it is written at once and the rows follow as they come,
// without a seek and without holding the image.
#include "coder.h"
#include "exifTiffInfo.h"
#include "support/kvlStreamCalls.h"
#include "tiffDirectory.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kv::dcd {

namespace {

constexpr uint32_t kStripTarget = 65536; // bytes an image strip aims at
constexpr uint32_t kCopyChunk = 65536;   // bytes moved per read when copying a strip
constexpr uint64_t kLargestFile = 0xFFFFFFFFu;
constexpr uint16_t kDefaultResolution = 180;
constexpr uint32_t kLargestSeek = 0x7FFFFFFFu; // a kvlStream seek is signed 32-bit

// What a host callback stored, as the host stored it (a short transfer of
// the support layer's loops already carries this library's component).
kvlResult hostResult(int32_t err) { return static_cast<kvlResult>(err); }

constexpr uint64_t even(uint64_t n) { return n + (n & 1); }

bool withinPixelCap(uint32_t width, uint32_t height) {
    return uint64_t{width} * height <= KVCODE_PIXEL_CAP;
}

// ---- Writing ----

// Strips of rowsPerStrip rows, the last one possibly shorter.
struct StripPlan {
    uint32_t count = 0;
    uint32_t rowsPerStrip = 0;
    uint32_t first = 0;     // offset of strip 0
    uint32_t bytes = 0;     // bytes of a whole strip
    uint32_t lastBytes = 0; // bytes of the last strip

    // Strips of about `target` bytes for rows of rowBytes (both non-zero).
    static StripPlan of(uint32_t rowBytes, uint32_t rows, uint32_t target) {
        StripPlan s;
        s.rowsPerStrip = std::clamp<uint32_t>(target / rowBytes, 1, rows);
        s.count = (rows + s.rowsPerStrip - 1) / s.rowsPerStrip;
        s.bytes = s.rowsPerStrip * rowBytes;
        s.lastBytes = (rows - (s.count - 1) * s.rowsPerStrip) * rowBytes;
        return s;
    }
    // Within a file whose size was checked to fit 32 bits.
    uint32_t offset(uint32_t i) const { return first + i * bytes; }
    uint32_t length(uint32_t i) const { return i + 1 == count ? lastBytes : bytes; }
};

// The IFD0 entries a file takes over from the Exif structure's own IFD0.
constexpr uint16_t kCarriedTags[] = {tag::Make,     tag::Model,      tag::Orientation,
                                     tag::DateTime, tag::WhitePoint, tag::PrimaryChromaticities,
                                     tag::ExifIfd};
constexpr size_t kCarriedCount = sizeof kCarriedTags / sizeof kCarriedTags[0];

// The fields every image directory of the writer has (rgbFields).
constexpr size_t kRgbFieldCount = 14;

// Where an entry's value goes.
enum class Value : uint8_t { Field, Stored, StripOffsets, StripByteCounts };

struct PlannedEntry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    Value value = Value::Field;
    uint8_t bytes[8] = {}; // the field, or a stored value (little-endian)
    uint32_t size = 0;     // bytes of a stored value
};

// One directory to write: its entries in any order (written sorted by tag)
// and the values that follow it.
class DirectoryPlan {
public:
    void number(uint16_t tag, uint16_t type, uint32_t v) {
        PlannedEntry &e = add(tag, type, 1, Value::Field);
        type == tiff::Short ? kvlPutU16(e.bytes, static_cast<uint16_t>(v)) : kvlPutU32(e.bytes, v);
    }
    // Three samples of `bits` bits (BitsPerSample of RGB).
    void samples(uint16_t bits) {
        PlannedEntry &e = add(tag::BitsPerSample, tiff::Short, 3, Value::Stored);
        for (int i = 0; i < 3; ++i) kvlPutU16(e.bytes + 2 * i, bits);
        e.size = 6;
    }
    void rational(uint16_t tag, uint32_t numerator, uint32_t denominator) {
        PlannedEntry &e = add(tag, tiff::Rational, 1, Value::Stored);
        kvlPutU32(e.bytes, numerator);
        kvlPutU32(e.bytes + 4, denominator);
        e.size = 8;
    }
    // An entry of another directory of the same file, field as it stands.
    void copied(const DirectoryEntry &from) {
        PlannedEntry &e = add(from.tag, from.type, from.count, Value::Field);
        (void)from.field.copyTo(0, e.bytes, 4);
    }
    void strips(uint16_t tag, Value which, uint32_t count) { add(tag, tiff::Long, count, which); }

    uint32_t size() const {
        uint64_t n = directoryBytes(count_);
        for (uint16_t i = 0; i < count_; ++i) n += storedBytes(entries_[i]);
        return static_cast<uint32_t>(n);
    }

    // Writes the directory at `at` of the file's head, its values after it;
    // false when it does not fit there or more entries were named than fit
    // a plan.
    bool write(MutableByteView file, uint32_t at, uint32_t next, const StripPlan &strips) const {
        if (overflow_) return false;
        uint16_t order[kCapacity];
        for (uint16_t i = 0; i < count_; ++i) order[i] = i;
        std::sort(order, order + count_,
                  [&](uint16_t a, uint16_t b) { return entries_[a].tag < entries_[b].tag; });
        uint64_t valueAt = at + directoryBytes(count_);
        bool ok = file.putU16(at, count_);
        for (uint16_t k = 0; k < count_; ++k) {
            const PlannedEntry &e = entries_[order[k]];
            const uint64_t entryAt = at + 2 + uint64_t{kEntrySize} * k;
            ok = ok && file.putU16(entryAt, e.tag) && file.putU16(entryAt + 2, e.type) &&
                 file.putU32(entryAt + 4, e.count);
            const uint64_t fieldAt = entryAt + 8;
            if (e.value == Value::Field) {
                ok = ok && file.copyFrom(fieldAt, e.bytes, 4);
            } else if (e.value == Value::Stored) {
                ok = ok && file.putU32(fieldAt, static_cast<uint32_t>(valueAt)) &&
                     file.copyFrom(valueAt, e.bytes, e.size);
            } else {
                const bool offsets = e.value == Value::StripOffsets;
                const auto stripValue = [&](uint32_t i) {
                    return offsets ? strips.offset(i) : strips.length(i);
                };
                if (e.count == 1) {
                    ok = ok && file.putU32(fieldAt, stripValue(0));
                } else {
                    ok = ok && file.putU32(fieldAt, static_cast<uint32_t>(valueAt));
                    for (uint32_t i = 0; ok && i < e.count; ++i)
                        ok = file.putU32(valueAt + 4 * uint64_t{i}, stripValue(i));
                }
            }
            valueAt += storedBytes(e);
        }
        return ok && file.putU32(at + 2 + uint64_t{kEntrySize} * count_, next);
    }

private:
    static constexpr uint16_t kCapacity = kRgbFieldCount + kCarriedCount;

    static uint64_t storedBytes(const PlannedEntry &e) {
        switch (e.value) {
        case Value::Field: return 0;
        case Value::Stored: return even(e.size);
        default: return e.count > 1 ? 4 * uint64_t{e.count} : 0;
        }
    }
    PlannedEntry &add(uint16_t tag, uint16_t type, uint32_t count, Value value) {
        overflow_ = overflow_ || count_ == kCapacity;
        PlannedEntry &e = overflow_ ? spare_ : entries_[count_++];
        e = PlannedEntry{};
        e.tag = tag;
        e.type = type;
        e.count = count;
        e.value = value;
        return e;
    }

    PlannedEntry entries_[kCapacity];
    PlannedEntry spare_; // takes an entry beyond the capacity
    uint16_t count_ = 0;
    bool overflow_ = false;
};

// What the writer takes from the Exif part: the IFD0 entries to carry over
// and where the image size values lie that must follow the object's head.
// Those are written as LONG, which Exif allows beside SHORT and which
// readers of TIFF files (libtiff among them) expect.
struct ExifCarry {
    DirectoryEntry carried[kCarriedCount];
    uint16_t carriedCount = 0;
    struct SizeValue {
        uint32_t at; // of the entry in the structure
        bool height;
    } sizes[4] = {};
    uint16_t sizeCount = 0;

    // The Short or Long entries of one directory that hold the width and
    // height of the image.
    void findSizes(const Directory &d, uint16_t widthTag, uint16_t heightTag) {
        for (const uint16_t wanted : {widthTag, heightTag}) {
            const uint16_t i = d.find(wanted);
            if (i == d.count() || sizeCount == 4) continue;
            const DirectoryEntry e = d.entry(i);
            if (e.count != 1 || (e.type != tiff::Short && e.type != tiff::Long)) continue;
            sizes[sizeCount++] = {d.entryAt(i), wanted == heightTag};
        }
    }
};

// Reads the Exif part: a little-endian TIFF structure whose carried entries
// and sub-directories lie wholly inside it. False for a damaged one.
bool readExifPart(ByteView tiff, ExifCarry *carry) {
    if (tiff.empty()) return true;
    if (tiff.u16(0) != uint16_t{0x4949} || tiff.u16(2) != uint16_t{42}) return false;
    const std::optional<Directory> ifd0 = Directory::within(tiff, tiff.u32(4).value_or(0));
    if (!ifd0) return false;
    for (const uint16_t wanted : kCarriedTags) {
        const uint16_t i = ifd0->find(wanted);
        if (i == ifd0->count()) continue;
        const DirectoryEntry e = ifd0->entry(i);
        if (tiff::typeSize(e.type) == 0) return false;
        if (!e.inField() && !tiff.fits(e.offset(), e.valueBytes())) return false;
        if (wanted == tag::ExifIfd) {
            if (e.count != 1 || (e.type != tiff::Long && e.type != tiff::Ifd)) return false;
            const std::optional<Directory> exif = Directory::within(tiff, e.offset());
            if (!exif) return false;
            carry->findSizes(*exif, tag::PixelXDimension, tag::PixelYDimension);
            const uint16_t k = exif->find(tag::InteropIfd);
            if (k != exif->count()) {
                const std::optional<Directory> interop =
                    Directory::within(tiff, exif->entry(k).offset());
                if (!interop) return false;
                carry->findSizes(*interop, tag::RelatedImageWidth, tag::RelatedImageLength);
            }
        }
        carry->carried[carry->carriedCount++] = e;
    }
    return true;
}

// The thumbnail a writer serves.
struct ThumbnailPlan {
    kvlStream *stream = nullptr;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t xResolution = 0;
    uint16_t yResolution = 0;
    uint64_t bytes() const { return uint64_t{width} * height * 3; }
};

// The baseline fields of an uncompressed RGB image in one plan.
void rgbFields(DirectoryPlan &d, uint32_t subfileType, uint16_t width, uint16_t height,
               uint16_t bits, const StripPlan &strips, uint16_t xResolution, uint16_t yResolution) {
    d.number(tag::NewSubfileType, tiff::Long, subfileType);
    d.number(tag::ImageWidth, tiff::Short, width);
    d.number(tag::ImageLength, tiff::Short, height);
    d.samples(bits);
    d.number(tag::Compression, tiff::Short, 1);
    d.number(tag::Photometric, tiff::Short, 2);
    d.strips(tag::StripOffsets, Value::StripOffsets, strips.count);
    d.number(tag::SamplesPerPixel, tiff::Short, 3);
    d.number(tag::RowsPerStrip, tiff::Long, strips.rowsPerStrip);
    d.strips(tag::StripByteCounts, Value::StripByteCounts, strips.count);
    d.rational(tag::XResolution, xResolution != 0 ? xResolution : kDefaultResolution, 1);
    d.rational(tag::YResolution, yResolution != 0 ? yResolution : kDefaultResolution, 1);
    d.number(tag::PlanarConfiguration, tiff::Short, 1);
    d.number(tag::ResolutionUnit, tiff::Short, 2);
}

class ExifTiffWriter final : public KVCodeCoder {
public:
    explicit ExifTiffWriter(kvlStream *output) : output_(output) {}
    ~ExifTiffWriter() override { (void)closeOutput(); }
    ExifTiffWriter(const ExifTiffWriter &) = delete;
    ExifTiffWriter &operator=(const ExifTiffWriter &) = delete;

    // Opens the output and writes everything before the image's rows.
    kvlResult start(const ExifTiffInfo &info, const ThumbnailPlan &thumbnail);

    kvlResult transfer(const void *rows, uint32_t rowCount) override {
        if (failed_ != 0) return failed_;
        if (rowCount > height_ - rows_) return resultOf(INVALID_PARAMETER);
        const auto *row = static_cast<const uint8_t *>(rows);
        for (uint32_t i = 0; i < rowCount; ++i, row += rowBytes_) {
            const uint8_t *out = row;
            if (wide_ && hostByteOrder == ByteOrder::Big) {
                // Host-order samples to the file's little-endian ones.
                for (uint32_t k = 0; k < rowBytes_; k += 2) {
                    uint16_t sample;
                    std::memcpy(&sample, row + k, 2);
                    kvlPutU16(row_.bytes() + k, sample);
                }
                out = row_.bytes();
            }
            if (const kvlResult r = write(out, rowBytes_); r != 0) return r;
            ++rows_;
        }
        return 0;
    }

    kvlResult finish() override {
        kvlResult result = failed_;
        if (result == 0 && rows_ < height_) result = resultOf(INVALID_PARAMETER);
        const kvlResult closed = closeOutput();
        return result != 0 ? result : closed;
    }

private:
    kvlResult write(const void *bytes, uint32_t n) {
        int32_t err = 0;
        kvlStreamWriteAll(output_, bytes, n, kTransferBase, &err);
        if (err != 0) failed_ = hostResult(err);
        return failed_;
    }
    kvlResult copyThumbnail(const ThumbnailPlan &thumbnail);
    kvlResult closeOutput() {
        if (!open_) return 0;
        open_ = false;
        int32_t err = 0;
        kvlStreamClose(output_, &err);
        return err != 0 ? hostResult(err) : 0;
    }

    kvlStream *output_;
    bool open_ = false;
    bool wide_ = false;
    uint32_t rowBytes_ = 0;
    uint32_t height_ = 0;
    uint32_t rows_ = 0;
    SdkBlock row_; // one row in the file's order (16-bit samples on big-endian hosts)
    kvlResult failed_ = 0;
};

kvlResult ExifTiffWriter::start(const ExifTiffInfo &info, const ThumbnailPlan &thumbnail) {
    const ExifTiffInfoHead &head = info.head;
    ExifCarry carry;
    if (!readExifPart(info.exifTiff, &carry)) return resultOf(INVALID_PARAMETER);
    wide_ = head.bitsPerSample == 16;
    rowBytes_ = uint32_t{head.width} * 3 * (wide_ ? 2 : 1);
    height_ = head.height;
    const bool withThumbnail = thumbnail.stream != nullptr;

    StripPlan image = StripPlan::of(rowBytes_, height_, kStripTarget);
    DirectoryPlan ifd0;
    rgbFields(ifd0, 0, head.width, head.height, head.bitsPerSample, image, head.xResolution,
              head.yResolution);
    for (uint16_t i = 0; i < carry.carriedCount; ++i) ifd0.copied(carry.carried[i]);
    StripPlan small;
    DirectoryPlan ifd1;
    if (withThumbnail) {
        small = StripPlan::of(uint32_t{thumbnail.width} * 3, thumbnail.height, 0xFFFFFFFFu);
        rgbFields(ifd1, 1, thumbnail.width, thumbnail.height, 8, small, thumbnail.xResolution,
                  thumbnail.yResolution);
    }

    const uint32_t exifBytes = info.exifTiff.size();
    const uint64_t ifd0At = even(std::max<uint64_t>(exifBytes, 8));
    const uint64_t ifd1At = ifd0At + ifd0.size();
    const uint64_t headBytes = ifd1At + (withThumbnail ? ifd1.size() : 0);
    const uint64_t dataAt = headBytes + even(thumbnail.bytes());
    if (dataAt + uint64_t{rowBytes_} * height_ > kLargestFile) return resultOf(INVALID_PARAMETER);
    small.first = static_cast<uint32_t>(headBytes);
    image.first = static_cast<uint32_t>(dataAt);

    SdkBlock block(kvlAlloc(static_cast<uint32_t>(headBytes)));
    if (block.get() == nullptr) return resultOf(MEM_ALLOC_FAILED);
    const MutableByteView file = mutableViewOf(block.get(), static_cast<uint32_t>(headBytes));
    bool ok = true;
    if (exifBytes != 0) {
        ok = file.copyFrom(0, info.exifTiff.data(), exifBytes);
        for (uint16_t i = 0; ok && i < carry.sizeCount; ++i) {
            const ExifCarry::SizeValue &v = carry.sizes[i];
            ok = file.putU16(v.at + 2, tiff::Long) &&
                 file.putU32(v.at + 8, v.height ? head.height : head.width);
        }
    } else {
        ok = file.putU16(0, 0x4949) && file.putU16(2, 42);
    }
    ok = ok && file.putU32(4, static_cast<uint32_t>(ifd0At)) &&
         ifd0.write(file, static_cast<uint32_t>(ifd0At),
                    withThumbnail ? static_cast<uint32_t>(ifd1At) : 0, image) &&
         (!withThumbnail || ifd1.write(file, static_cast<uint32_t>(ifd1At), 0, small));
    if (!ok) return resultOf(INTERNAL_ERROR);

    if (wide_ && hostByteOrder == ByteOrder::Big) {
        row_.reset(kvlAllocUninit(rowBytes_));
        if (row_.get() == nullptr) return resultOf(MEM_ALLOC_FAILED);
    }
    if (output_->Open != nullptr) {
        int32_t err = 0;
        kvlStreamOpen(output_, KVL_OPEN_CREATE, &err);
        if (err != 0) return hostResult(err);
        open_ = true;
    }
    if (const kvlResult r = write(block.get(), static_cast<uint32_t>(headBytes)); r != 0) return r;
    return withThumbnail ? copyThumbnail(thumbnail) : 0;
}

// The thumbnail's rows from its stream (opened for reading when it has
// Open, and closed), then a pad byte to an even offset.
kvlResult ExifTiffWriter::copyThumbnail(const ThumbnailPlan &thumbnail) {
    kvlStream *stream = thumbnail.stream;
    const uint64_t bytes = thumbnail.bytes();
    int32_t err = 0;
    kvlStreamOpen(stream, KVL_OPEN_READ, &err);
    if (err != 0) return hostResult(err);
    SdkBlock buffer(kvlAllocUninit(static_cast<uint32_t>(std::min<uint64_t>(bytes, kCopyChunk))));
    kvlResult result = buffer.get() != nullptr ? 0 : resultOf(MEM_ALLOC_FAILED);
    for (uint64_t left = bytes; result == 0 && left != 0;) {
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(left, kCopyChunk));
        kvlStreamReadAll(stream, buffer.get(), n, kTransferBase, &err);
        result = err != 0 ? hostResult(err) : write(buffer.get(), n);
        left -= n;
    }
    kvlStreamClose(stream, &err);
    if (result == 0 && err != 0) result = hostResult(err);
    if (result == 0 && (bytes & 1) != 0) {
        const uint8_t pad = 0;
        result = write(&pad, 1);
    }
    return result;
}

// ---- Reading a thumbnail back ----

// A file read in bounded pieces: every piece must lie inside the size the
// stream reported.
class FileReader {
public:
    FileReader(kvlStream *stream, uint32_t size, ByteOrder order)
        : stream_(stream), size_(size), order_(order) {}

    ByteOrder order() const { return order_; }
    uint32_t size() const { return size_; }
    bool holds(uint64_t at, uint64_t n) const { return at <= size_ && n <= size_ - at; }

    kvlResult read(uint64_t at, uint32_t n, void *to) const {
        if (!holds(at, n) || at > kLargestSeek) return resultOf(FILE_DATA_CORRUPT);
        int32_t err = 0;
        kvlStreamSeek(stream_, KVL_SEEK_SET, static_cast<int32_t>(at), &err);
        if (err == 0 && n != 0) kvlStreamReadAll(stream_, to, n, kTransferBase, &err);
        return err != 0 ? hostResult(err) : 0;
    }
    // n bytes from `at` in a new block, as a view in the file's order.
    kvlResult readBlock(uint64_t at, uint32_t n, SdkBlock *block, ByteView *view) const {
        if (!holds(at, n)) return resultOf(FILE_DATA_CORRUPT);
        block->reset(kvlAllocUninit(n));
        if (block->get() == nullptr) return resultOf(MEM_ALLOC_FAILED);
        if (const kvlResult r = read(at, n, block->get()); r != 0) return r;
        *view = viewOf(block->get(), n, order_);
        return 0;
    }
    kvlResult directory(uint32_t at, SdkBlock *block, Directory *out) const {
        uint8_t count[2];
        if (const kvlResult r = read(at, 2, count); r != 0) return r;
        const uint64_t n = directoryBytes(kvlGetU16Order(count, order_ == ByteOrder::Big));
        ByteView bytes;
        if (const kvlResult r = readBlock(at, static_cast<uint32_t>(n), block, &bytes); r != 0)
            return r;
        *out = Directory(bytes, at);
        return 0;
    }

    // The first `wanted` values of a Short or Long entry.
    kvlResult numbers(const DirectoryEntry &e, uint32_t wanted, uint32_t *out) const {
        const uint32_t size = tiff::typeSize(e.type);
        if ((e.type != tiff::Short && e.type != tiff::Long) || e.count < wanted)
            return resultOf(FILE_DATA_CORRUPT);
        SdkBlock block;
        ByteView values = e.field;
        if (!e.inField()) {
            if (const kvlResult r = readBlock(e.offset(), wanted * size, &block, &values); r != 0)
                return r;
        }
        for (uint32_t i = 0; i < wanted; ++i)
            out[i] = size == 2 ? values.u16(2 * uint64_t{i}).value_or(0)
                               : values.u32(4 * uint64_t{i}).value_or(0);
        return 0;
    }

private:
    kvlStream *stream_;
    uint32_t size_;
    ByteOrder order_;
};

// What the reader needs of a thumbnail directory.
struct ThumbnailFields {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rowsPerStrip = 0;
    uint32_t stripCount = 0;
    uint16_t xResolution = 0;
    uint16_t yResolution = 0;
};

// The value of a Short or Long entry of the directory; `absent` when the tag
// is missing.
kvlResult numberOf(const FileReader &f, const Directory &d, uint16_t wanted, uint32_t absent,
                   uint32_t *out) {
    const uint16_t i = d.find(wanted);
    if (i == d.count()) {
        *out = absent;
        return 0;
    }
    return f.numbers(d.entry(i), 1, out);
}

// A resolution in dots per inch (0 when not given or not a number).
kvlResult resolutionOf(const FileReader &f, const Directory &d, uint16_t wanted, uint32_t unit,
                       uint16_t *out) {
    *out = 0;
    const uint16_t i = d.find(wanted);
    if (i == d.count()) return 0;
    const DirectoryEntry e = d.entry(i);
    if (e.type != tiff::Rational || e.count == 0) return 0;
    uint8_t bytes[8];
    if (const kvlResult r = f.read(e.offset(), 8, bytes); r != 0) return r;
    const bool be = f.order() == ByteOrder::Big;
    const uint32_t numerator = kvlGetU32Order(bytes, be),
                   denominator = kvlGetU32Order(bytes + 4, be);
    if (denominator == 0) return 0;
    double dpi = static_cast<double>(numerator) / denominator;
    if (unit == 3) dpi *= 2.54;
    *out = static_cast<uint16_t>(std::min(dpi + 0.5, 65535.0));
    return 0;
}

// Checks that the directory describes an image this reader copies: one
// uncompressed 8-bit RGB plane in strips.
kvlResult thumbnailFields(const FileReader &f, const Directory &d, ThumbnailFields *t) {
    uint32_t compression, photometric, samples, planar, unit;
    for (const kvlResult r : {numberOf(f, d, tag::Compression, 1, &compression),
                              numberOf(f, d, tag::Photometric, 0, &photometric),
                              numberOf(f, d, tag::SamplesPerPixel, 1, &samples),
                              numberOf(f, d, tag::PlanarConfiguration, 1, &planar),
                              numberOf(f, d, tag::ResolutionUnit, 2, &unit)})
        if (r != 0) return r;
    if (compression != 1 || photometric != 2 || samples != 3 || planar != 1)
        return resultOf(FILE_FORMAT_UNRECOGNIZED);
    const uint16_t bitsAt = d.find(tag::BitsPerSample);
    if (bitsAt == d.count()) return resultOf(FILE_FORMAT_UNRECOGNIZED); // 1 bit by default
    uint32_t bits[3];
    if (const kvlResult r = f.numbers(d.entry(bitsAt), 3, bits); r != 0) return r;
    if (bits[0] != 8 || bits[1] != 8 || bits[2] != 8) return resultOf(FILE_FORMAT_UNRECOGNIZED);

    for (const kvlResult r : {numberOf(f, d, tag::ImageWidth, 0, &t->width),
                              numberOf(f, d, tag::ImageLength, 0, &t->height)})
        if (r != 0) return r;
    // The description's size fields are 16 bits.
    if (t->width == 0 || t->height == 0 || t->width > 0xFFFF || t->height > 0xFFFF ||
        !withinPixelCap(t->width, t->height))
        return resultOf(FILE_DATA_CORRUPT);
    if (const kvlResult r = numberOf(f, d, tag::RowsPerStrip, t->height, &t->rowsPerStrip); r != 0)
        return r;
    if (t->rowsPerStrip == 0) return resultOf(FILE_DATA_CORRUPT);
    t->rowsPerStrip = std::min(t->rowsPerStrip, t->height);
    t->stripCount = (t->height + t->rowsPerStrip - 1) / t->rowsPerStrip;
    for (const kvlResult r : {resolutionOf(f, d, tag::XResolution, unit, &t->xResolution),
                              resolutionOf(f, d, tag::YResolution, unit, &t->yResolution)})
        if (r != 0) return r;
    return 0;
}

// The text of IFD0's Model (at most 31 characters) into model; left empty
// when the value does not lie inside the file.
kvlResult modelOf(const FileReader &f, const Directory &ifd0, char (&model)[32]) {
    const uint16_t i = ifd0.find(tag::Model);
    if (i == ifd0.count()) return 0;
    const DirectoryEntry e = ifd0.entry(i);
    if (e.type != tiff::Ascii) return 0;
    const uint32_t n = std::min<uint32_t>(e.count, sizeof model - 1);
    if (e.inField()) return e.field.copyTo(0, model, n) ? 0 : resultOf(FILE_DATA_CORRUPT);
    if (!f.holds(e.offset(), n)) return 0;
    return f.read(e.offset(), n, model);
}

// Reads the thumbnail of an open file; the output, when given, is opened
// (created) once the thumbnail is known to lie inside the file, and closed.
kvlResult readThumbnail(kvlStream *file, kvlPixmapHead *info, kvlStream *output, uint32_t *size) {
    int32_t err = 0;
    const uint32_t fileSize = kvlStreamSize(file, &err);
    if (err != 0) return hostResult(err);
    uint8_t header[8];
    if (fileSize < sizeof header) return resultOf(FILE_FORMAT_UNRECOGNIZED);
    if (const kvlResult r = FileReader(file, fileSize, ByteOrder::Little).read(0, 8, header);
        r != 0)
        return r;
    const bool bigEndian = header[0] == 'M';
    if (header[0] != header[1] || (header[0] != 'I' && header[0] != 'M') ||
        kvlGetU16Order(header + 2, bigEndian) != 42)
        return resultOf(FILE_FORMAT_UNRECOGNIZED);
    const FileReader f(file, fileSize, byteOrderOf(bigEndian));

    SdkBlock ifd0Bytes, ifd1Bytes;
    Directory ifd0, ifd1;
    if (const kvlResult r = f.directory(kvlGetU32Order(header + 4, bigEndian), &ifd0Bytes, &ifd0);
        r != 0)
        return r;
    if (ifd0.next() == 0) return resultOf(FILE_FORMAT_UNRECOGNIZED); // no thumbnail
    if (const kvlResult r = f.directory(ifd0.next(), &ifd1Bytes, &ifd1); r != 0) return r;
    ThumbnailFields t;
    if (const kvlResult r = thumbnailFields(f, ifd1, &t); r != 0) return r;

    // Every strip, whole, inside the file before a byte goes out.
    const uint16_t offsetsAt = ifd1.find(tag::StripOffsets);
    const uint16_t countsAt = ifd1.find(tag::StripByteCounts);
    if (offsetsAt == ifd1.count() || countsAt == ifd1.count()) return resultOf(FILE_DATA_CORRUPT);
    SdkBlock lists(kvlAllocUninit(t.stripCount * 8));
    if (lists.get() == nullptr) return resultOf(MEM_ALLOC_FAILED);
    auto *offsets = static_cast<uint32_t *>(lists.get());
    uint32_t *counts = offsets + t.stripCount;
    for (const kvlResult r : {f.numbers(ifd1.entry(offsetsAt), t.stripCount, offsets),
                              f.numbers(ifd1.entry(countsAt), t.stripCount, counts)})
        if (r != 0) return r;
    const uint32_t rowBytes = t.width * 3;
    const auto stripBytes = [&](uint32_t i) {
        const uint32_t rows = std::min(t.rowsPerStrip, t.height - i * t.rowsPerStrip);
        return rows * rowBytes;
    };
    for (uint32_t i = 0; i < t.stripCount; ++i)
        if (counts[i] < stripBytes(i) || !f.holds(offsets[i], stripBytes(i)))
            return resultOf(FILE_DATA_CORRUPT);

    kvlPixmapHead head{};
    if (const kvlResult r = modelOf(f, ifd0, head.model); r != 0) return r;
    const uint32_t total = rowBytes * t.height;
    if (output != nullptr) {
        SdkBlock buffer(kvlAllocUninit(std::min(total, kCopyChunk)));
        if (buffer.get() == nullptr) return resultOf(MEM_ALLOC_FAILED);
        kvlStreamOpen(output, KVL_OPEN_CREATE, &err);
        if (err != 0) return hostResult(err);
        kvlResult result = 0;
        for (uint32_t i = 0; result == 0 && i < t.stripCount; ++i) {
            for (uint32_t done = 0, n; result == 0 && done < stripBytes(i); done += n) {
                n = std::min(stripBytes(i) - done, kCopyChunk);
                result = f.read(uint64_t{offsets[i]} + done, n, buffer.get());
                if (result == 0) kvlStreamWriteAll(output, buffer.get(), n, kTransferBase, &err);
                if (result == 0 && err != 0) result = hostResult(err);
            }
        }
        kvlStreamClose(output, &err);
        if (result == 0 && err != 0) result = hostResult(err);
        if (result != 0) return result;
    }
    head.fileType = 4; // 8-bit RGB rows
    head.bitsPerSample = 8;
    head.bitsPerPixel = 24;
    head.colour = 1;
    head.width = static_cast<uint16_t>(t.width);
    head.height = static_cast<uint16_t>(t.height);
    head.aspect = 1.0f;
    head.xResolution = t.xResolution;
    head.yResolution = t.yResolution;
    if (info != nullptr) std::memcpy(info, &head, sizeof head);
    if (size != nullptr) *size = total;
    return 0;
}

} // namespace

} // namespace kv::dcd

using namespace kv::dcd;

extern "C" {

KVL_EXPORT kvlResult KVL_STDCALL KVCode_ExifTiffWriterOpen(kvlStream *output, kvlStream *thumbnail,
                                                           KVCodeExifTiffInfo *object,
                                                           void *exifPart,
                                                           const KVCodeWriterThumbnail *description,
                                                           KVCodeCoder **coder) {
    if (coder == nullptr) return resultOf(INVALID_POINTER);
    *coder = nullptr;
    if (output == nullptr) return resultOf(INVALID_POINTER);
    ExifTiffInfo info;
    if (const kvlResult r = readExifTiffInfo(object, &info); r != 0) return r;
    if (exifPart != reinterpret_cast<uint8_t *>(object) + kExifPartAt)
        return resultOf(INVALID_PARAMETER);
    if (output->Write == nullptr) return resultOf(INVALID_FN_POINTER);
    const ExifTiffInfoHead &head = info.head;
    if (head.width == 0 || head.height == 0 || !withinPixelCap(head.width, head.height) ||
        (head.bitsPerSample != 8 && head.bitsPerSample != 16))
        return resultOf(INVALID_PARAMETER);

    ThumbnailPlan plan;
    if (description != nullptr) {
        KVCodeWriterThumbnail d;
        std::memcpy(&d, description, sizeof d);
        if (d.version != 1 || d.bitsPerSample != 8 || d.width == 0 || d.height == 0 ||
            !withinPixelCap(d.width, d.height))
            return resultOf(INVALID_PARAMETER);
        // The object's own description, when it has one, names the same size.
        if (head.hasThumbnail != 0 &&
            (head.thumbnail.width != d.width || head.thumbnail.height != d.height))
            return resultOf(INVALID_PARAMETER);
        if (thumbnail == nullptr) return resultOf(INVALID_POINTER);
        if (thumbnail->Read == nullptr) return resultOf(INVALID_FN_POINTER);
        plan.stream = thumbnail;
        plan.width = d.width;
        plan.height = d.height;
        const bool described = head.hasThumbnail != 0;
        plan.xResolution = described && head.thumbnail.xResolution != 0 ? head.thumbnail.xResolution
                                                                        : head.xResolution;
        plan.yResolution = described && head.thumbnail.yResolution != 0 ? head.thumbnail.yResolution
                                                                        : head.yResolution;
    }

    auto *writer = new (std::nothrow) ExifTiffWriter(output);
    if (writer == nullptr) return resultOf(MEM_ALLOC_FAILED);
    if (const kvlResult r = writer->start(info, plan); r != 0) {
        delete writer; // closes the output when it was opened
        return r;
    }
    *coder = writer;
    return 0;
}

KVL_EXPORT kvlResult KVL_STDCALL KVCode_GetExifTiffThumbnailRaw(kvlStream *file,
                                                                kvlPixmapHead *info,
                                                                kvlStream *output, uint32_t *size) {
    if (size != nullptr) *size = 0;
    if (file == nullptr) return resultOf(INVALID_POINTER);
    if (file->Read == nullptr || file->Seek == nullptr || file->Tell == nullptr ||
        (output != nullptr && output->Write == nullptr))
        return resultOf(INVALID_FN_POINTER);
    int32_t err = 0;
    kvlStreamOpen(file, KVL_OPEN_READ, &err);
    if (err != 0) return hostResult(err);
    kvlResult result = readThumbnail(file, info, output, size);
    kvlStreamClose(file, &err);
    if (result == 0 && err != 0) result = hostResult(err);
    if (result != 0 && size != nullptr) *size = 0;
    return result;
}

} // extern "C"
