// Whole planes of 16-bit samples kept in memory, so that the line pipeline
// does not decode or compute them twice. Each plane lives in a memory stream
// of its own named "Cash": a reader reaches it through a line pointer or
// through the ordinary kvlStream callbacks.
#ifndef KV_IMG_CORE_CASH_BUFFER_H
#define KV_IMG_CORE_CASH_BUFFER_H

#include "kvlTypes.h"
#include "records/engineStatus.h"

#include <array>
#include <cstdint>
#include <memory>

namespace kv::img::core {

// A plane's extent in the coordinates of the stage that owns it (inclusive).
struct PlaneExtent {
    int32_t firstColumn = 0;
    int32_t lastColumn = -1;
    int32_t firstLine = 0;
    int32_t lastLine = -1;
};

// One plane: its lines with kMarginLines zero lines above and below, so that
// a reader may step up to that many lines beyond either end without a test
// per access.
class CCashBuffer {
public:
    static constexpr int64_t kMarginLines = 10;

    // A zero-filled plane of the extent, bytesPerColumn bytes a column. Null
    // with *status 96 for an empty extent or a column size other than 1 to
    // 8 bytes, 3 when its block (sized in 64 bits) is beyond what a memory
    // stream holds or cannot be had.
    static std::unique_ptr<CCashBuffer> Create(const PlaneExtent &extent, int32_t bytesPerColumn,
                                               Status *status);
    virtual ~CCashBuffer();
    CCashBuffer(const CCashBuffer &) = delete;
    CCashBuffer &operator=(const CCashBuffer &) = delete;

    // The plane's first line, kMarginLines lines into the block.
    uint8_t *FirstLinePointer() const { return data_ + kMarginLines * pitch_; }
    // The line k lines from the current one (k may be negative, down to
    // -kMarginLines above the first line).
    uint16_t *LinePointer(int32_t k) const {
        return reinterpret_cast<uint16_t *>(currentLine_ + int64_t{k} * pitch_);
    }
    Status SeekLine(int32_t line) {
        currentLine_ = FirstLinePointer() + (int64_t{line} - extent_.firstLine) * pitch_;
        return {};
    }
    Status NextLine() {
        currentLine_ += pitch_;
        return {};
    }
    // The stream that holds the plane; it stays the plane's.
    kvlStream *Materialize() const { return stream_; }
    // The block under the stream, from its first byte.
    uint8_t *Block() const { return data_; }
    // Bytes of the block: (lines + 2 x kMarginLines) x pitch.
    uint64_t BlockSize() const { return blockSize_; }

    int64_t Pitch() const { return pitch_; }
    const PlaneExtent &Extent() const { return extent_; }
    int32_t BytesPerColumn() const { return bytesPerColumn_; }

private:
    CCashBuffer(const PlaneExtent &extent, int32_t bytesPerColumn, int64_t pitch);

    kvlStream *stream_ = nullptr;
    int64_t pitch_; // bytes a line; a sensor line may exceed 32767 bytes
    uint8_t *currentLine_ = nullptr;
    uint8_t *data_ = nullptr; // the stream's block; a plane stream is never written
    uint64_t blockSize_ = 0;
    PlaneExtent extent_;
    int32_t bytesPerColumn_;
};

// What a set of reduced planes was made for: the develop's stage scale, the
// planes' extent, the processing window and the leading column skip. A kept
// set serves only a develop of the same key.
struct ReducedPlaneKey {
    int32_t scale = 0;
    PlaneExtent extent;
    int32_t firstColumn = 0, lastColumn = 0, columnSkip = 0;

    bool operator==(const ReducedPlaneKey &o) const {
        return scale == o.scale && extent.firstColumn == o.extent.firstColumn &&
               extent.lastColumn == o.extent.lastColumn && extent.firstLine == o.extent.firstLine &&
               extent.lastLine == o.extent.lastLine && firstColumn == o.firstColumn &&
               lastColumn == o.lastColumn && columnSkip == o.columnSkip;
    }
};

// Four planes of one geometry, in the order of the decimating stage's
// cached outputs 0 to 3. `valid` says that they hold the data of a develop
// that ended without error.
class CCashPlaneSet {
public:
    static constexpr int kPlanes = 4;

    // All four planes or none: null with *status (3 when one plane cannot be
    // had, 96 for an empty extent), and the planes made so far deleted.
    static std::unique_ptr<CCashPlaneSet> Create(const PlaneExtent &extent, int32_t bytesPerColumn,
                                                 Status *status);
    virtual ~CCashPlaneSet() = default;
    CCashPlaneSet(const CCashPlaneSet &) = delete;
    CCashPlaneSet &operator=(const CCashPlaneSet &) = delete;

    CCashBuffer *Plane(int k) const {
        return k >= 0 && k < kPlanes ? planes_[size_t(k)].get() : nullptr;
    }

    int16_t valid = 0;
    ReducedPlaneKey key; // what the decimating stage made the planes for

private:
    CCashPlaneSet() = default;
    std::array<std::unique_ptr<CCashBuffer>, kPlanes> planes_;
};

} // namespace kv::img::core

#endif
