// The first two stages of the JC1 graph. The source reader serves the 16-bit
// Bayer plane of a memory stream (line y at byte y x width x 2, host order)
// as 32-bit lines; it is the only stage that knows the image's first and
// last line, and it repeats the edge lines for lines outside the image. The
// white-balance stage multiplies each site by its gain (1024 = 1.0),
// optionally after an exposure curve, adds the pipeline's offset of 128
// and clips.
//
// Bayer layout: on even lines the even columns are R and the odd G1; on odd
// lines the even columns are G2 and the odd B.
#ifndef KV_IMG_OLDER_SOURCE_STAGES_H
#define KV_IMG_OLDER_SOURCE_STAGES_H

#include "older/component.h"
#include "older/stageSettings.h"

namespace kv::img::older {

// Lines the reader keeps from one read of the stream.
constexpr int32_t kReaderBlockLines = 200;

class CSourceStreamReaderComp : public CComponent {
public:
    CSourceStreamReaderComp(kvlStream *plane, int32_t width, int32_t height, int32_t sampleSize,
                            int32_t firstImageLine, int32_t lastImageLine);
    ~CSourceStreamReaderComp() override;

    [[nodiscard]] int32_t Process(int32_t first, int32_t last) override;
    [[nodiscard]] int32_t RequestLine(int32_t line) override;
    [[nodiscard]] int32_t Prepare() override { return status::Ok; }
    // The block line at an offset from the current line (the plane is
    // ignored); null outside the block.
    int32_t *LinePointer(int32_t offset, int32_t plane) override;

    int32_t blockFirstLine() const { return blockFirst_; }
    int32_t blockLastLine() const { return blockLast_; }
    int32_t reads() const { return reads_; }

private:
    [[nodiscard]] int32_t refill(int32_t a, int32_t b);

    int32_t lineBytes_;
    int32_t lineOffset_ = -1;
    int32_t *block_ = nullptr;
    int32_t blockLast_ = -1;
    int32_t blockFirst_ = 65000;
    bool opened_ = false;
    int32_t lastImageLine_;
    int32_t firstImageLine_;
    kvlStream *stream_;
    uint16_t *readBuffer_ = nullptr; // the plane lines of one read, 200 x width
    int32_t reads_ = 0;
};

class CWhiteBalanceComp : public CSettingsStage {
public:
    CWhiteBalanceComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                      const StageSettings &settings);
    ~CWhiteBalanceComp() override;

    [[nodiscard]] int32_t Process(int32_t first, int32_t last) override;

    int32_t clipLevel() const { return clipLevel_; }
    const uint16_t *exposureTable() const { return table_; }

private:
    int32_t clipLevel_ = 4095;
    uint16_t *table_ = nullptr; // 4096 entries; null when EXPOSURE is 0
};

} // namespace kv::img::older

#endif
