// The first two stages of the older engines' graphs. The source reader
// serves the 16-bit Bayer plane of a memory stream (line y at byte y x
// width x 2, host order) as 32-bit lines; it is the only stage that knows
// the image's first and last line, and it repeats the edge lines for lines
// outside the image. The white-balance line loop multiplies each site by
// its gain (1024 = 1.0), optionally after an exposure curve, adds the
// pipeline's offset of 128 and clips.
//
// The reader is one template over the framework's build; the white
// balance's line loop is shared by every engine's white-balance stage
// (JC1/jc1SourceStages.h, JC2/jc2SourceStages.h).
//
// Bayer layout: on even lines the even columns are R and the odd G1; on odd
// lines the even columns are G2 and the odd B.
#ifndef KV_IMG_OLDER_SOURCE_STAGES_H
#define KV_IMG_OLDER_SOURCE_STAGES_H

#include "older/componentFramework.h"
#include "older/graphPlane.h"
#include "older/stageKinds.h"
#include "support/cpuFeatures.h"
#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"
#include "support/kvlMemStream.h"

#include <algorithm>
#include <cstring>

namespace kv::img::older {

// Lines the reader keeps from one read of the stream.
constexpr int32_t kReaderBlockLines = 200;
// Lines of a block of a plane that lies whole in memory and is widened where
// it lies, or the window's when it is taller: few, so that each graph of a
// banded develop touches only a few lines of its block.
constexpr int32_t kInPlaceBlockLines = 16;

// EXPOSURE's range (tenths of a stop) and the entries of an exposure curve.
constexpr int32_t kExposureLimit = 20;
constexpr int32_t kExposureEntries = 4096;

template <class Base> class SourceStreamReaderOf : public Base {
public:
    // A plane whose lines are still decoded is read no further than its
    // final lines: a read waits for the lines it reads, and a decode that
    // fails before them fails the read (CorruptData).
    SourceStreamReaderOf(GraphPlane plane, int32_t width, int32_t height, int32_t sampleSize,
                         int32_t firstImageLine, int32_t lastImageLine);
    ~SourceStreamReaderOf() override;

    [[nodiscard]] Status Process(int32_t first, int32_t last) override;
    [[nodiscard]] Status RequestLine(int32_t line) override;
    [[nodiscard]] Status Prepare() override { return status::Ok; }
    // The block line at an offset from the current line (the plane is
    // ignored); null outside the block.
    int32_t *LinePointer(int32_t offset, int32_t plane) override;

    // The plane samples of the block line at an offset from the current
    // line, as LinePointer's line holds them widened; null where
    // LinePointer gives null.
    const uint16_t *PlaneLine(int32_t offset) const;

    int32_t blockFirstLine() const { return blockFirst_; }
    int32_t blockLastLine() const { return blockLast_; }
    int32_t reads() const { return reads_; }

private:
    using Base::currentLine_;
    using Base::width_;

    [[nodiscard]] Status refill(int32_t a);
    // Block line i widened from the plane line it holds.
    void widen(int32_t i);

    int32_t lineBytes_;
    int32_t lineOffset_ = -1;
    // The block, made at the first read for the lines it holds (made again
    // should a block need more): a plane in memory's few lines take no large
    // pages.
    int32_t *block_ = nullptr;
    int32_t blockCapacity_ = 0;              // lines
    int32_t blockLines_ = kReaderBlockLines; // lines of the block read last
    int32_t blockLast_ = -1;
    int32_t blockFirst_ = 65000;
    bool opened_ = false;
    int32_t lastImageLine_;
    int32_t firstImageLine_;
    kvlStream *stream_;
    const graph::RowWatermark *finalLines_;
    uint16_t *readBuffer_ = nullptr; // the plane lines of one read, 200 x width, made at the
                                     // first read through the stream
    int32_t reads_ = 0;
    // The plane lines of the block, image lines firstRead_ .. firstRead_ +
    // readLines_ - 1, in the read buffer or where a fixed memory stream
    // holds them: a block line is widened when it is first asked for, so
    // that its samples are still at hand when a stage reads them.
    const uint16_t *planeLines_ = nullptr;
    int64_t firstRead_ = 0;
    int64_t readLines_ = 0;
    bool widened_[kReaderBlockLines] = {};
};

// The white balance of lines first..last of a stage from its source's
// plane 0: gains (R, G1) on even lines and (G2, B) on odd ones, each sample
// first looked up in the exposure table when there is one (an index outside
// 0..4095 takes the nearer end), out = v x gain / 1024 (the 32-bit rule) +
// 128, clipped above at clip, at the stage's lane set. MissingInput for a
// line that is not there.
template <class Stage, class Source, class Entry>
Status whiteBalanceLines(Stage &self, Source &source, int32_t first, int32_t last,
                         const int32_t (&gains)[4], const Entry *table, int32_t clip);

// One line of w samples without an exposure table: t[x] = s[x] x gain /
// 1024 (the 32-bit rule) + 128, clipped above at clip, with evenGain in the
// even columns and oddGain in the odd ones. Every lane set gives the plain
// loop's values.
void whiteBalanceRow(const int32_t *s, int32_t *t, int32_t w, int32_t evenGain, int32_t oddGain,
                     int32_t clip, KvLaneSet set);
// The same from plane samples as the reader holds them (every lane set, as
// from the widened samples).
void whiteBalanceRow(const uint16_t *s, int32_t *t, int32_t w, int32_t evenGain, int32_t oddGain,
                     int32_t clip, KvLaneSet set);

// ---- Definitions ----

template <class Base>
SourceStreamReaderOf<Base>::SourceStreamReaderOf(GraphPlane plane, int32_t width, int32_t height,
                                                 int32_t sampleSize, int32_t firstImageLine,
                                                 int32_t lastImageLine)
    // The reader's lines are its block: it has no output ring.
    : Base("Source Stream Reader", 1, width, height, sampleSize, 0),
      lineBytes_(width > 0 ? kvWrap32(int64_t(width) * 4) : 0), lastImageLine_(lastImageLine),
      firstImageLine_(firstImageLine), stream_(plane.stream), finalLines_(plane.finalLines) {
    this->kind_ = kKindSourceReader;
}

template <class Base> SourceStreamReaderOf<Base>::~SourceStreamReaderOf() {
    if (opened_ && stream_ != nullptr && stream_->Close != nullptr) {
        int32_t err = 0;
        stream_->Close(stream_->context, &err);
    }
    (void)kvlFree(readBuffer_);
    (void)kvlFree(block_);
}

template <class Base> int32_t *SourceStreamReaderOf<Base>::LinePointer(int32_t offset, int32_t) {
    if (block_ == nullptr || blockLast_ < blockFirst_) return nullptr; // nothing read yet
    const int64_t index = int64_t(lineOffset_) + offset;
    if (index < 0 || index >= blockLines_) return nullptr;
    if (!widened_[index]) widen(int32_t(index));
    return block_ + index * width_;
}

template <class Base> const uint16_t *SourceStreamReaderOf<Base>::PlaneLine(int32_t offset) const {
    if (block_ == nullptr || blockLast_ < blockFirst_ || planeLines_ == nullptr) return nullptr;
    const int64_t index = int64_t(lineOffset_) + offset;
    if (index < 0 || index >= blockLines_) return nullptr;
    int64_t k = int64_t(blockFirst_) + index - firstRead_;
    k = k < 0 ? 0 : k >= readLines_ ? readLines_ - 1 : k;
    return planeLines_ + k * width_;
}

template <class Base> void SourceStreamReaderOf<Base>::widen(int32_t i) {
    // The width in a local: the block's stores could otherwise reach the
    // member, which would keep the widening loop from vector lanes.
    const int32_t w = width_;
    const uint16_t *s = PlaneLine(i - lineOffset_);
    int32_t *t = block_ + int64_t(i) * w;
    for (int32_t x = 0; x < w; ++x) t[x] = s[x];
    widened_[i] = true;
}

template <class Base> Status SourceStreamReaderOf<Base>::RequestLine(int32_t line) {
    if (!this->started()) return status::NotStarted;
    if (line == currentLine_) return status::Ok;
    ++currentLine_;
    return Process(this->lowOffset(), this->highOffset());
}

template <class Base> Status SourceStreamReaderOf<Base>::Process(int32_t first, int32_t last) {
    // A start computes the newest line of the window alone; the block holds
    // the whole window from then on.
    const int64_t a = int64_t(currentLine_) + std::min(first, this->lowOffset());
    const int64_t b = int64_t(currentLine_) + last;
    if (a >= blockFirst_ && b <= blockLast_) {
        lineOffset_ = currentLine_ - blockFirst_;
        return status::Ok;
    }
    if (b - a + 1 > kReaderBlockLines) return status::BadArgument;
    blockLines_ = stream_ != nullptr && kvlFixedMemStreamBlock(stream_, 0) != nullptr
                      ? int32_t(b - a + 1 > kInPlaceBlockLines ? b - a + 1 : kInPlaceBlockLines)
                      : kReaderBlockLines;
    return refill(int32_t(a));
}

// Reads the image lines of the block's lines from a on into the block and
// repeats the first image line above the image and the last one below it,
// through the whole block, so that every block line holds what the window
// will see there. Only lines that exist in the image are read.
template <class Base> Status SourceStreamReaderOf<Base>::refill(int32_t a) {
    if (blockCapacity_ < blockLines_) {
        // Every block line is written before the first one is read.
        (void)kvlFree(block_);
        block_ = nullptr;
        blockCapacity_ = 0;
        const uint64_t bytes = width_ > 0 ? uint64_t(blockLines_) * uint32_t(width_) * 4 : 0;
        if (bytes == 0 || bytes > UINT32_MAX) return status::NoMemory;
        block_ = static_cast<int32_t *>(kvlAllocUninit(uint32_t(bytes)));
        if (block_ == nullptr) return status::NoMemory;
        blockCapacity_ = blockLines_;
    }
    if (stream_ == nullptr || stream_->Read == nullptr || stream_->Seek == nullptr)
        return status::MissingInput;
    const int32_t f = firstImageLine_, l = lastImageLine_;
    if (l < f) return status::BadArgument;
    const int64_t blockEnd = int64_t(a) + blockLines_ - 1;
    // The image lines of the block; when the block lies wholly above or
    // below the image, the one edge line it repeats.
    const int64_t firstRead = a < f ? f : a > l ? l : a;
    const int64_t lastRead = blockEnd > l ? l : blockEnd < f ? f : blockEnd;
    const uint64_t planeLineBytes = uint64_t(uint32_t(width_)) * 2;
    const uint64_t position = uint64_t(firstRead) * planeLineBytes;
    const uint64_t length = uint64_t(lastRead - firstRead + 1) * planeLineBytes;
    if (position > INT32_MAX) return status::BadArgument;

    if (finalLines_ != nullptr && !finalLines_->WaitFor(lastRead + 1)) return status::CorruptData;
    if (!opened_) {
        if (stream_->Open != nullptr) {
            int32_t err = 0;
            stream_->Open(stream_->context, KVL_OPEN_READ, &err);
            if (err != 0) return Status::passOn(err);
        }
        opened_ = true;
    }
    // A plane whole in a fixed memory stream is widened where it lies;
    // another is read into the buffer first.
    const uint16_t *lines = nullptr;
    if (const void *whole = kvlFixedMemStreamBlock(stream_, position + length)) {
        lines = reinterpret_cast<const uint16_t *>(static_cast<const uint8_t *>(whole) + position);
    } else {
        if (readBuffer_ == nullptr) {
            const uint64_t bytes = uint64_t(kReaderBlockLines) * uint32_t(width_) * 2;
            if (bytes > UINT32_MAX) return status::NoMemory;
            readBuffer_ = static_cast<uint16_t *>(kvlAllocUninit(uint32_t(bytes)));
            if (readBuffer_ == nullptr) return status::NoMemory;
        }
        lines = readBuffer_;
        // The block's lines not yet widened, before the read buffer they
        // come from is read over.
        if (planeLines_ != nullptr && planeLines_ == readBuffer_)
            for (int32_t i = 0; i < blockLines_; ++i)
                if (!widened_[i]) widen(i);
        int32_t err = 0;
        (void)stream_->Seek(stream_->context, KVL_SEEK_SET, int32_t(position), &err);
        if (err != 0) return Status::passOn(err);
        uint32_t n = uint32_t(length);
        stream_->Read(stream_->context, readBuffer_, &n, &err);
        if (err != 0) return Status::passOn(err);
        // A short read leaves zeros where the plane ends.
        if (n < length)
            std::memset(reinterpret_cast<uint8_t *>(readBuffer_) + n, 0, size_t(length - n));
    }
    ++reads_;

    // lines[k] holds image line firstRead + k; block line i takes image
    // line a + i, the nearest image line for one beyond the image.
    planeLines_ = lines;
    firstRead_ = firstRead;
    readLines_ = lastRead - firstRead + 1;
    std::memset(widened_, 0, sizeof widened_);
    blockFirst_ = a;
    blockLast_ = int32_t(blockEnd);
    lineOffset_ = currentLine_ - a;
    return status::Ok;
}

namespace wb_detail {

constexpr int32_t kTableLast = kExposureEntries - 1;
constexpr int32_t kPipelineOffset = 128;

template <class Entry>
inline int32_t balanced(int32_t v, int64_t gain, const Entry *table, int32_t clip) {
    if (table != nullptr) v = int32_t(table[v < 0 ? 0 : v > kTableLast ? kTableLast : v]);
    const int64_t out = kvWrapDiv32(v * gain, 1024) + int64_t(kPipelineOffset);
    return out > clip ? clip : kvClamp(out, INT32_MIN, clip);
}

} // namespace wb_detail

template <class Stage, class Source, class Entry>
Status whiteBalanceLines(Stage &self, Source &source, int32_t first, int32_t last,
                         const int32_t (&gains)[4], const Entry *table, int32_t clip) {
    const int32_t w = self.width();
    // From the reader's plane samples where the source is the reader,
    // without widening them first.
    const auto *reader = dynamic_cast<const SourceStreamReaderOf<Source> *>(&source);
    for (int32_t y = first; y <= last; ++y) {
        int32_t *t = self.LinePointer(y, 0);
        const bool odd = oddLine(self.currentLine() + y);
        if (table == nullptr && reader != nullptr && t != nullptr) {
            if (const uint16_t *plane = reader->PlaneLine(y)) {
                whiteBalanceRow(plane, t, w, gains[odd ? 2 : 0], gains[odd ? 3 : 1], clip,
                                self.laneSet());
                continue;
            }
        }
        const int32_t *s = source.LinePointer(y, 0);
        if (s == nullptr || t == nullptr) return status::MissingInput;
        if (table == nullptr) {
            whiteBalanceRow(s, t, w, gains[odd ? 2 : 0], gains[odd ? 3 : 1], clip, self.laneSet());
            continue;
        }
        const int64_t even = gains[odd ? 2 : 0], oddColumn = gains[odd ? 3 : 1];
        int32_t x = 0;
        for (; x + 1 < w; x += 2) {
            t[x] = wb_detail::balanced(s[x], even, table, clip);
            t[x + 1] = wb_detail::balanced(s[x + 1], oddColumn, table, clip);
        }
        if (x < w) t[x] = wb_detail::balanced(s[x], even, table, clip);
    }
    return status::Ok;
}

} // namespace kv::img::older

#endif
