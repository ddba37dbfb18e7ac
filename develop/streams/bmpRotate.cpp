// BMP rotation. The output is written strictly in file order, one band of
// output rows at a time, so the output stream is never sought and holds no
// unwritten gap. A quarter turn makes output rows of source columns: each
// band reads the matching piece of every source row, a few rows at a time,
// and transposes those tiles into the band. A half turn or a copy reads
// whole source rows.
//
// All work is done on rows as the file stores them. Bottom-up files store
// the image upside down, so a quarter turn of the image is the opposite
// quarter turn of the stored rows; the output keeps the source's
// orientation.
#include "streams/bmpRotate.h"

#include "streams/filterFrame.h"
#include "streams/filterStreams.h"
#include "streams/scratchBuffer.h"
#include "support/kvlByteOrder.h"
#include "support/kvlStreamCalls.h"

#include <algorithm>
#include <cstring>

namespace kv::develop {
namespace {

constexpr uint32_t kBitFieldsUnused = 0; // compression: plain RGB only
// Source rows read and transposed together: each output row then receives
// 192 bytes, whole cache lines, at each visit.
constexpr uint32_t kTileRows = 64;
constexpr uint32_t kProgressStep = 7;

// Header field offsets from the start of the file.
namespace field {
constexpr uint32_t FileSize = 2;
constexpr uint32_t PixelOffset = 10;
constexpr uint32_t InfoSize = 14;
constexpr uint32_t Width = 18;
constexpr uint32_t Height = 22;
constexpr uint32_t BitCount = 28;
constexpr uint32_t Compression = 30;
constexpr uint32_t ImageSize = 34;
constexpr uint32_t XPerMetre = 38;
constexpr uint32_t YPerMetre = 42;
constexpr uint32_t ColoursUsed = 46;
constexpr uint32_t ColoursImportant = 50;
} // namespace field

// What the source's headers say, checked against the bytes there.
struct SourceLayout {
    uint32_t width;
    uint32_t height; // absolute
    bool topDown;
    uint32_t pixelOffset; // from the file's first byte
    uint32_t stride;
};

Status checkSource(const uint8_t *h, uint64_t available, SourceLayout &out) {
    if (h[0] != 'B' || h[1] != 'M') return Error::FileDataCorrupt;
    const uint32_t infoSize = kvlGetU32(h + field::InfoSize);
    // A 12-byte core header has another layout; longer ones start like this.
    if (infoSize < kBmpInfoHeaderSize) return Error::NotSupported;
    if (kvlGetU16(h + field::BitCount) != 24 ||
        kvlGetU32(h + field::Compression) != kBitFieldsUnused)
        return Error::NotSupported;
    const auto width = static_cast<int32_t>(kvlGetU32(h + field::Width));
    const auto height = static_cast<int32_t>(kvlGetU32(h + field::Height));
    if (width <= 0 || height == 0) return Error::FileDataCorrupt;
    // INT32_MIN has no positive counterpart that a header could carry.
    const int64_t absHeight = height < 0 ? -int64_t{height} : int64_t{height};
    if (absHeight > INT32_MAX) return Error::FileDataCorrupt;
    const uint64_t stride = (uint64_t{static_cast<uint32_t>(width)} * 3 + 3) / 4 * 4;
    const uint32_t pixelOffset = kvlGetU32(h + field::PixelOffset);
    if (pixelOffset < uint64_t{kBmpFileHeaderSize} + infoSize ||
        pixelOffset + stride * static_cast<uint64_t>(absHeight) > available)
        return Error::FileDataCorrupt;
    out.width = static_cast<uint32_t>(width);
    out.height = static_cast<uint32_t>(absHeight);
    out.topDown = height < 0;
    out.pixelOffset = pixelOffset;
    out.stride = static_cast<uint32_t>(stride); // at most the file's size
    return {};
}

// One rotation in progress.
class Rotation {
public:
    Rotation(kvlStream *source, kvlStream *output, uint32_t start, const SourceLayout &in,
             uint16_t code)
        : source_(source), output_(output), start_(start), in_(in),
          turn_(code == rotationCode::Clockwise || code == rotationCode::CounterClockwise),
          halfTurn_(code == rotationCode::HalfTurn) {
        outWidth_ = turn_ ? in.height : in.width;
        outHeight_ = turn_ ? in.width : in.height;
        outStride_ = (uint64_t{outWidth_} * 3 + 3) / 4 * 4;
        // Stored rows turn the other way round when exactly one of "image
        // turned counterclockwise" and "stored bottom-up" holds.
        const bool counterClockwise = code == rotationCode::CounterClockwise;
        storedCounterClockwise_ = counterClockwise != !in.topDown;
    }

    uint64_t outputImageBytes() const { return outStride_ * outHeight_; }

    // The output's headers from the source's.
    void makeHeader(const uint8_t *source, uint8_t *out) const {
        std::memcpy(out, source, kBmpHeaderSize);
        kvlPutU32(out + field::FileSize,
                  static_cast<uint32_t>(kBmpHeaderSize + outputImageBytes()));
        kvlPutU32(out + field::PixelOffset, kBmpHeaderSize);
        kvlPutU32(out + field::InfoSize, kBmpInfoHeaderSize);
        kvlPutU32(out + field::Width, outWidth_);
        kvlPutU32(out + field::Height, in_.topDown ? 0u - outHeight_ : outHeight_);
        if (kvlGetU32(source + field::ImageSize) != 0)
            kvlPutU32(out + field::ImageSize, static_cast<uint32_t>(outputImageBytes()));
        if (turn_) {
            kvlPutU32(out + field::XPerMetre, kvlGetU32(source + field::YPerMetre));
            kvlPutU32(out + field::YPerMetre, kvlGetU32(source + field::XPerMetre));
        }
        // No palette is written.
        kvlPutU32(out + field::ColoursUsed, 0);
        kvlPutU32(out + field::ColoursImportant, 0);
    }

    // Band and tile buffers within limit, fewer rows while memory runs
    // short; false when not even one output row fits.
    bool allocate(uint64_t limit) {
        tileRows_ = turn_ ? std::min(kTileRows, in_.height) : 1;
        uint64_t rows = std::min<uint64_t>(outHeight_, limit / outStride_);
        if (turn_) rows = std::min<uint64_t>(rows, limit / (uint64_t{3} * tileRows_));
        for (; rows != 0; rows /= 2) {
            const uint64_t tile = turn_       ? uint64_t{3} * rows * tileRows_
                                  : halfTurn_ ? uint64_t{in_.width} * 3
                                              : 0;
            if (band_.allocate(rows * outStride_, true) && tile_.allocate(tile, false)) {
                bandRows_ = static_cast<uint32_t>(rows);
                return true;
            }
        }
        return false;
    }

    Status run(uint16_t mode) {
        int32_t err = 0;
        uint32_t last = 0;
        uint64_t written = 0;
        const uint64_t total = outputImageBytes();
        for (uint32_t first = 0; first < outHeight_; first += bandRows_) {
            const uint32_t rows = std::min(bandRows_, outHeight_ - first);
            if (Status s = turn_ ? fillTurned(first, rows) : fillStraight(first, rows); !s.ok())
                return s;
            for (uint32_t r = 0; r < rows; ++r) {
                kvlStreamWriteAll(output_, band_.get() + r * outStride_,
                                  static_cast<uint32_t>(outStride_), 0, &err);
                if (err != 0) return Status::fromEngine(err);
                written += outStride_;
                const auto p = static_cast<uint32_t>(written * 100 / total);
                if (mode == KVL_PROGRESS_STEPS && p >= last + kProgressStep) {
                    last = p / kProgressStep * kProgressStep;
                    kvlStreamProgress(output_, static_cast<uint16_t>(last), &err);
                    if (err != 0) return Status::fromEngine(err);
                }
            }
        }
        return {};
    }

private:
    // Reads count bytes of stored row `row` from byte `at` of its pixels.
    Status readRow(uint32_t row, uint64_t at, uint8_t *to, uint32_t count) {
        // Every byte of the pixel area was checked to lie inside the file,
        // and the file inside the reach of a seek.
        const uint64_t position =
            uint64_t{start_} + in_.pixelOffset + uint64_t{row} * in_.stride + at;
        int32_t err = 0;
        kvlStreamSeek(source_, KVL_SEEK_SET, static_cast<int32_t>(position), &err);
        if (err == 0) kvlStreamReadAll(source_, to, count, 0, &err);
        return Status::fromEngine(err);
    }

    // Output rows first .. first + rows - 1 are source columns. Stored
    // clockwise, output row f is column f and stored source row s lands at
    // output column height - 1 - s; stored counterclockwise, output row f is
    // column width - 1 - f and row s lands at column s.
    Status fillTurned(uint32_t first, uint32_t rows) {
        const bool ccw = storedCounterClockwise_;
        const uint32_t w = in_.width, h = in_.height;
        const uint32_t column = ccw ? w - first - rows : first; // the band's first source column
        const uint32_t piece = rows * 3;
        uint8_t *tile = tile_.get();
        uint8_t *band = band_.get();
        for (uint32_t s0 = 0; s0 < h; s0 += tileRows_) {
            const uint32_t count = std::min(tileRows_, h - s0);
            for (uint32_t i = 0; i < count; ++i)
                if (Status st = readRow(s0 + i, uint64_t{column} * 3, tile + i * piece, piece);
                    !st.ok())
                    return st;
            for (uint32_t j = 0; j < rows; ++j) {
                uint8_t *out = band + (ccw ? rows - 1 - j : j) * outStride_;
                const uint8_t *in = tile + j * 3;
                if (ccw) {
                    uint8_t *o = out + uint64_t{s0} * 3;
                    for (uint32_t i = 0; i < count; ++i, o += 3, in += piece) std::memcpy(o, in, 3);
                } else {
                    uint8_t *o = out + uint64_t{h - 1 - s0} * 3;
                    for (uint32_t i = 0; i < count; ++i, o -= 3, in += piece) std::memcpy(o, in, 3);
                }
            }
        }
        return {};
    }

    // A half turn takes stored row height - 1 - f reversed for output row f
    // (whichever way the file is stored); a copy takes row f.
    Status fillStraight(uint32_t first, uint32_t rows) {
        const uint32_t rowBytes = in_.width * 3;
        for (uint32_t r = 0; r < rows; ++r) {
            const uint32_t f = first + r;
            uint8_t *out = band_.get() + r * outStride_;
            if (!halfTurn_) {
                if (Status s = readRow(f, 0, out, rowBytes); !s.ok()) return s;
                continue;
            }
            const uint8_t *in = tile_.get();
            if (Status s = readRow(in_.height - 1 - f, 0, tile_.get(), rowBytes); !s.ok()) return s;
            for (uint32_t x = 0, back = rowBytes - 3; x < rowBytes; x += 3, back -= 3)
                std::memcpy(out + x, in + back, 3);
        }
        return {};
    }

    kvlStream *source_;
    kvlStream *output_;
    uint32_t start_;
    SourceLayout in_;
    bool turn_;
    bool halfTurn_;
    bool storedCounterClockwise_ = false;
    uint32_t outWidth_ = 0;
    uint32_t outHeight_ = 0;
    uint64_t outStride_ = 0;
    uint32_t tileRows_ = 1;
    uint32_t bandRows_ = 0;
    ScratchBuffer band_;
    ScratchBuffer tile_;
};

// Everything after the source was opened; output is opened here and
// *outputOpened says so.
Status rotateOpened(kvlStream *source, kvlStream *output, uint16_t code, uint64_t bandLimit,
                    bool *outputOpened) {
    int32_t err = 0;
    const uint32_t start = source->Tell(source->context, &err);
    if (err != 0) return Status::fromEngine(err);
    const uint32_t size = kvlStreamSize(source, &err);
    if (err != 0) return Status::fromEngine(err);
    const uint64_t available = size > start ? size - start : 0;
    if (available < kBmpHeaderSize) return Error::FileDataCorrupt;
    if (uint64_t{start} + available > filter::kMaxPosition) return Error::NotSupported;
    uint8_t headers[kBmpHeaderSize];
    kvlStreamReadAll(source, headers, kBmpHeaderSize, 0, &err);
    if (err != 0) return Status::fromEngine(err);
    SourceLayout in{};
    if (Status s = checkSource(headers, available, in); !s.ok()) return s;

    Rotation rotation(source, output, start, in, code);
    if (kBmpHeaderSize + rotation.outputImageBytes() > filter::kMaxPosition)
        return Error::NotSupported;
    if (!rotation.allocate(bandLimit)) return Error::NoMemory;

    kvlStreamOpen(output, KVL_OPEN_CREATE, &err);
    if (err != 0) return Status::fromEngine(err);
    *outputOpened = true;
    const uint16_t mode = output->progressMode;
    if (mode == KVL_PROGRESS_STEPS) {
        kvlStreamProgress(output, 0, &err);
        if (err != 0) return Status::fromEngine(err);
    }
    uint8_t header[kBmpHeaderSize];
    rotation.makeHeader(headers, header);
    kvlStreamWriteAll(output, header, kBmpHeaderSize, 0, &err);
    if (err != 0) return Status::fromEngine(err);
    if (Status s = rotation.run(mode); !s.ok()) return s;
    if (mode == KVL_PROGRESS_STEPS || mode == KVL_PROGRESS_END) {
        kvlStreamProgress(output, 100, &err);
        if (err != 0) return Status::fromEngine(err);
    }
    return {};
}

} // namespace

Status rotateBmpFile(kvlStream *source, kvlStream *output, uint16_t code, uint64_t bandLimit) {
    if (source == nullptr || output == nullptr) return Error::InvalidPointer;
    if (source->Read == nullptr || source->Seek == nullptr || source->Tell == nullptr ||
        output->Write == nullptr)
        return Error::InvalidFnPointer;
    int32_t err = 0;
    kvlStreamOpen(source, KVL_OPEN_READ, &err);
    if (err != 0) return Status::fromEngine(err);
    bool outputOpened = false;
    Status status = rotateOpened(source, output, code, bandLimit, &outputOpened);
    kvlStreamClose(source, &err);
    if (status.ok() && err != 0) status = Status::fromEngine(err);
    if (outputOpened) {
        kvlStreamClose(output, &err);
        if (status.ok() && err != 0) status = Status::fromEngine(err);
    }
    return status;
}

} // namespace kv::develop
