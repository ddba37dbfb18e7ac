#include "older/sourceStages.h"

#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"

#include <cmath>
#include <cstring>

namespace kv::img::older {

CSourceStreamReaderComp::CSourceStreamReaderComp(kvlStream *plane, int32_t width, int32_t height,
                                                 int32_t sampleSize, int32_t firstImageLine,
                                                 int32_t lastImageLine)
    : CComponent("Source Stream Reader", 1, width, height, sampleSize, 1),
      lineBytes_(width > 0 ? kvWrap32(int64_t(width) * 4) : 0), lastImageLine_(lastImageLine),
      firstImageLine_(firstImageLine), stream_(plane) {
    kind_ = kKindSourceReader;
    const uint64_t samples = width > 0 ? uint64_t(kReaderBlockLines) * uint32_t(width) : 0;
    if (samples != 0 && samples * 4 <= UINT32_MAX) {
        block_ = static_cast<int32_t *>(kvlAlloc(uint32_t(samples * 4)));
        readBuffer_ = static_cast<uint16_t *>(kvlAllocUninit(uint32_t(samples * 2)));
    }
}

CSourceStreamReaderComp::~CSourceStreamReaderComp() {
    if (opened_ && stream_ != nullptr && stream_->Close != nullptr) {
        int32_t err = 0;
        stream_->Close(stream_->context, &err);
    }
    (void)kvlFree(readBuffer_);
    (void)kvlFree(block_);
}

int32_t *CSourceStreamReaderComp::LinePointer(int32_t offset, int32_t) {
    if (block_ == nullptr || lineOffset_ < 0) return nullptr;
    const int64_t index = int64_t(lineOffset_) + offset;
    if (index < 0 || index >= kReaderBlockLines) return nullptr;
    return block_ + index * width_;
}

int32_t CSourceStreamReaderComp::RequestLine(int32_t line) {
    if (line == currentLine_) return status::Ok;
    if (currentLine_ == -1) return status::NotStarted;
    ++currentLine_;
    return Process(lowOffset_, highOffset_);
}

int32_t CSourceStreamReaderComp::Process(int32_t first, int32_t last) {
    const int64_t a = int64_t(currentLine_) + first, b = int64_t(currentLine_) + last;
    if (a >= blockFirst_ && b <= blockLast_) {
        lineOffset_ = currentLine_ - blockFirst_;
        return status::Ok;
    }
    if (b - a + 1 > kReaderBlockLines) return status::BadArgument;
    return refill(int32_t(a), int32_t(b));
}

// Reads the image lines of the 200 lines from a on into the block and
// repeats the first image line above the image and the last one below it,
// through the whole block, so that every block line holds what the window
// will see there. Only lines that exist in the image are read.
int32_t CSourceStreamReaderComp::refill(int32_t a, int32_t) {
    if (block_ == nullptr || readBuffer_ == nullptr) return status::NoMemory;
    if (stream_ == nullptr || stream_->Read == nullptr || stream_->Seek == nullptr)
        return status::MissingInput;
    const int32_t f = firstImageLine_, l = lastImageLine_;
    if (l < f) return status::BadArgument;
    const int64_t blockEnd = int64_t(a) + kReaderBlockLines - 1;
    // The image lines of the block; when the block lies wholly above or
    // below the image, the one edge line it repeats.
    const int64_t firstRead = a < f ? f : a > l ? l : a;
    const int64_t lastRead = blockEnd > l ? l : blockEnd < f ? f : blockEnd;
    const uint64_t planeLineBytes = uint64_t(uint32_t(width_)) * 2;
    const uint64_t position = uint64_t(firstRead) * planeLineBytes;
    const uint64_t length = uint64_t(lastRead - firstRead + 1) * planeLineBytes;
    if (position > INT32_MAX) return status::BadArgument;

    if (!opened_) {
        if (stream_->Open != nullptr) {
            int32_t err = 0;
            stream_->Open(stream_->context, KVL_OPEN_READ, &err);
            if (err != 0) return err;
        }
        opened_ = true;
    }
    std::memset(readBuffer_, 0, size_t(kReaderBlockLines) * planeLineBytes);
    int32_t err = 0;
    (void)stream_->Seek(stream_->context, KVL_SEEK_SET, int32_t(position), &err);
    if (err != 0) return err;
    uint32_t n = uint32_t(length);
    stream_->Read(stream_->context, readBuffer_, &n, &err);
    if (err != 0) return err;
    ++reads_;

    // readBuffer_ line k holds image line firstRead + k.
    const int64_t readLines = lastRead - firstRead + 1;
    for (int64_t i = 0; i < kReaderBlockLines; ++i) {
        int64_t k = a + i - firstRead;
        k = k < 0 ? 0 : k >= readLines ? readLines - 1 : k;
        const uint16_t *s = readBuffer_ + k * width_;
        int32_t *t = block_ + i * width_;
        for (int32_t x = 0; x < width_; ++x) t[x] = s[x];
    }
    blockFirst_ = a;
    blockLast_ = int32_t(blockEnd);
    lineOffset_ = currentLine_ - a;
    return status::Ok;
}

namespace {

constexpr int32_t kExposureLimit = 20;
constexpr int32_t kTableSize = 4096;
constexpr int32_t kSampleMax = 4095;
constexpr int32_t kPipelineOffset = 128;

} // namespace

CWhiteBalanceComp::CWhiteBalanceComp(const char *name, int32_t width, int32_t height,
                                     int32_t sampleSize, const StageSettings &settings)
    : CSettingsStage(name, 1, width, height, sampleSize, 1, kKindWhiteBalance, settings) {
    const int32_t e = settings.exposure;
    // An EXPOSURE outside -20..20 is refused by Process; no curve is made.
    if (e == 0 || e < -kExposureLimit || e > kExposureLimit) return;
    const float x = static_cast<float>(std::exp2(e / 10.0));
    if (e < 0) {
        const int32_t meanGreen = kvWrapDiv32(int64_t(settings.gains[1]) + settings.gains[2], 2);
        const double clip = 4096.0 * x * meanGreen / 1024.0;
        clipLevel_ = clip >= kSampleMax ? kSampleMax : kvParseTruncI32(clip);
    }
    table_ = static_cast<uint16_t *>(kvlAllocUninit(kTableSize * sizeof(uint16_t)));
    if (table_ == nullptr) return;
    for (int32_t i = 0; i < kTableSize; ++i) {
        const float v = static_cast<float>(i) * x;
        table_[i] = static_cast<uint16_t>(v >= kSampleMax ? kSampleMax : int32_t(v));
    }
}

CWhiteBalanceComp::~CWhiteBalanceComp() { (void)kvlFree(table_); }

int32_t CWhiteBalanceComp::Process(int32_t first, int32_t last) {
    if (settings_.wbValid == 0) return status::BadArgument;
    CComponent *source = inputs_[0];
    if (source == nullptr || source->kind() != kKindSourceReader) return status::MissingInput;
    const int32_t e = settings_.exposure;
    if (e != 0 && (e < -kExposureLimit || e > kExposureLimit)) return status::MissingInput;
    if (e != 0 && table_ == nullptr) return status::NoMemory;
    const int32_t clip = clipLevel_;
    for (int32_t y = first; y <= last; ++y) {
        const int32_t *s = source->LinePointer(y, 0);
        int32_t *t = LinePointer(y, 0);
        if (s == nullptr || t == nullptr) return status::MissingInput;
        const bool odd = oddLine(currentLine_ + y);
        const int64_t gains[2] = {settings_.gains[odd ? 2 : 0], settings_.gains[odd ? 3 : 1]};
        for (int32_t x = 0; x < width_; ++x) {
            int32_t v = s[x];
            if (table_ != nullptr) v = table_[v < 0 ? 0 : v > kSampleMax ? kSampleMax : v];
            const int64_t out = kvWrapDiv32(v * gains[x & 1], 1024) + int64_t(kPipelineOffset);
            t[x] = out > clip ? clip : kvClamp(out, INT32_MIN, clip);
        }
    }
    return status::Ok;
}

} // namespace kv::img::older
