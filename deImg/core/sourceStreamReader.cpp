#include "core/sourceStreamReader.h"

#include "core/developContext.h"
#include "core/engineRawObject.h"
#include "graph/rowWatermark.h"
#include "support/kvlAlloc.h"
#include "support/kvlStreamCalls.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kv::img::core {

namespace {

constexpr char kName[] = "Source Stream Reader";

// A zero-filled SDK block, freed when it goes.
struct Block {
    explicit Block(uint32_t size) : data(kvlAlloc(size)) {}
    ~Block() { (void)kvlFree(data); }
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;
    void *data;
};

} // namespace

CSourceStreamReaderNode::CSourceStreamReaderNode(kvlStream *source,
                                                 const SensorInfoRecord &geometry,
                                                 int32_t sampleSize, int32_t firstValidLine,
                                                 int32_t lastValidLine, const PlaneInMemory &memory)
    : CImgProc(kName, 1, geometry, sampleSize, 1), source_(source), memory_(memory),
      lastValid_(lastValidLine), firstValid_(firstValidLine) {
    SetKind(StageKind::SourceStreamReader);
}

CSourceStreamReaderNode::~CSourceStreamReaderNode() {
    if (opened_ != 0) {
        int32_t err = 0;
        kvlStreamClose(source_, &err);
    }
    if (ownBlock_) (void)kvlFree(lineBlock_);
}

Status CSourceStreamReaderNode::Process(int32_t first, int32_t last) {
    if (Context() != nullptr && Context()->thumbnail) return {};
    // A start computes the newest line of the window alone; the block holds
    // the whole window from then on.
    first = std::min(first, WindowLow());
    if (first > last || int64_t{last} - first + 1 > kBlockLines) return Error::StateError;
    if (lineBlock_ == nullptr) {
        // A plane in memory in small blocks, each at least the window.
        if (memory_.data != nullptr) blockLines_ = kInPlaceBlockLines;
        blockLines_ = std::min(std::max(blockLines_, last - first + 1), kBlockLines);
        // At most 65535 samples a line: 200 lines of them fit 32 bits. A
        // band worker's block comes from its graph's ring arena.
        const uint32_t bytes =
            uint32_t(blockLines_) * uint32_t(Width()) * uint32_t(sizeof(int32_t));
        graph::RingArena *arena = Rings();
        lineBlock_ = static_cast<int32_t *>(arena != nullptr ? arena->Take(bytes) : nullptr);
        ownBlock_ = lineBlock_ == nullptr;
        if (ownBlock_) lineBlock_ = static_cast<int32_t *>(kvlAlloc(bytes));
        if (lineBlock_ == nullptr) return Error::NoMemory;
    }
    if (int64_t{last} - first + 1 > blockLines_) return Error::StateError;
    const int64_t current = CurrentLine();
    const int64_t lo = current + first, hi = current + last;
    if (!(firstBuffered_ <= lo && hi <= lastBuffered_)) {
        if (const Status status = ReadBlock(lo); !status.ok()) return status;
        firstBuffered_ = lo;
        lastBuffered_ = lo + blockLines_ - 1;
    }
    lineOffset_ = int32_t(current - firstBuffered_);
    return {};
}

// Reads the valid lines of the block from lo (at least the one valid line
// nearest to the block) with one Seek and one Read, or in place, and widens
// them into the line block; every block line outside the valid lines
// receives the nearest valid line, so a window is never served zeros at
// either edge.
Status CSourceStreamReaderNode::ReadBlock(int64_t lo) {
    if (memory_.data == nullptr &&
        (source_ == nullptr || source_->Seek == nullptr || source_->Read == nullptr))
        return Error::StateError;
    if (firstValid_ < 0 || firstValid_ > lastValid_) return Error::BadArgument;
    const int64_t readFirst = std::clamp<int64_t>(lo, firstValid_, lastValid_);
    const int64_t readLast = std::clamp<int64_t>(lo + blockLines_ - 1, firstValid_, lastValid_);
    const uint64_t lineBytes = uint64_t(uint32_t(Width())) * 2;
    const uint64_t start = uint64_t(readFirst) * lineBytes;
    if (start > INT32_MAX) return Error::StateError;
    const auto bytes = uint32_t(uint64_t(readLast - readFirst + 1) * lineBytes);

    if (memory_.data != nullptr) {
        const uint8_t *from = nullptr;
        uint32_t held = 0;
        if (Status s = ReadInPlace(start, bytes, &from, &held); !s.ok()) return s;
        if (held == bytes) {
            Widen(lo, readFirst, readLast, reinterpret_cast<const uint16_t *>(from));
            return {};
        }
        // A plane shorter than the lines: what it holds, the rest zero.
        Block lines(bytes);
        if (lines.data == nullptr) return Error::NoMemory;
        if (held != 0) std::memcpy(lines.data, from, held);
        Widen(lo, readFirst, readLast, static_cast<const uint16_t *>(lines.data));
        return {};
    }
    Block lines(bytes);
    if (lines.data == nullptr) return Error::NoMemory;
    if (Status s = ReadStream(start, bytes, static_cast<uint8_t *>(lines.data)); !s.ok()) return s;
    Widen(lo, readFirst, readLast, static_cast<const uint16_t *>(lines.data));
    return {};
}

Status CSourceStreamReaderNode::ReadStream(uint64_t start, uint32_t bytes, uint8_t *to) {
    int32_t err = 0;
    if (opened_ == 0) {
        kvlStreamOpen(source_, KVL_OPEN_READ, &err);
        if (err != 0) return Status::passOn(err);
        opened_ = 1;
    }
    kvlStreamSeek(source_, KVL_SEEK_SET, int32_t(start), &err);
    if (err != 0) return Status::passOn(err);
    // A host may deliver a read in pieces; one that delivers nothing ends
    // the read and leaves the rest of the lines zero.
    for (uint32_t remaining = bytes; remaining != 0;) {
        uint32_t length = remaining;
        source_->Read(source_->context, to, &length, &err);
        if (err != 0) return Status::passOn(err);
        if (length == 0 || length > remaining) break;
        remaining -= length;
        to += length;
    }
    return {};
}

Status CSourceStreamReaderNode::ReadInPlace(uint64_t start, uint32_t bytes, const uint8_t **from,
                                            uint32_t *held) {
    if (memory_.finalLines != nullptr) {
        // The lines the bytes reach, of those the decode makes.
        const uint64_t lineBytes = std::max<uint64_t>(memory_.decodedLineBytes, 1);
        const uint64_t needed =
            std::min((start + bytes + lineBytes - 1) / lineBytes, memory_.decodedLines);
        if (!memory_.finalLines->WaitFor(int64_t(needed))) return Error::BadArgument;
    }
    *from = memory_.data + std::min(start, memory_.bytes);
    *held = uint32_t(start < memory_.bytes ? std::min<uint64_t>(bytes, memory_.bytes - start) : 0);
    return {};
}

void CSourceStreamReaderNode::Widen(int64_t lo, int64_t readFirst, int64_t readLast,
                                    const uint16_t *samples) {
    const auto width = uint32_t(Width());
    for (int64_t i = 0; i < blockLines_; ++i) {
        const int64_t from = std::clamp<int64_t>(lo + i, readFirst, readLast) - readFirst;
        const uint16_t *in = samples + uint64_t(from) * width;
        int32_t *out = lineBlock_ + uint64_t(i) * width;
        for (uint32_t x = 0; x < width; ++x) out[x] = in[x];
    }
}

Status CSourceStreamReaderNode::RequestLine(int32_t y) {
    if (!Started()) return Error::LineNotStarted;
    if (y == CurrentLine()) return {};
    if (int64_t{y} != int64_t{CurrentLine()} + 1) return Error::StateError;
    (void)SetCurrentLine(y);
    return Process(WindowLow(), WindowHigh());
}

int32_t *CSourceStreamReaderNode::LinePointer(int32_t offset, int32_t) const {
    const int64_t line = int64_t{lineOffset_} + offset;
    if (lineBlock_ == nullptr || line < 0 || line >= blockLines_) return nullptr;
    return lineBlock_ + uint64_t(line) * uint32_t(Width());
}

} // namespace kv::img::core
