// The line processor of the JB1 engine: the rings of rows through which the
// Bayer rows of a sensor plane travel while the line stages turn them into
// RGB rows, the tone tables those stages look up, the white point that caps
// every sample, and the chroma median's histogram. The thumbnail pass uses
// the same object on a small interleaved RGB image as a whole.
//
// One develop's sequence per plane row (line number j = 0, 1, ...):
// LoadLine, ApplyWhiteBalance, Demosaic, ColourToYcc (or its neutral
// form), ChromaMedian, SuppressFalseColour and Sharpen when they run,
// YccToRgb, StoreRow, AdvanceLines; each stage works on fixed rows of the
// rings, and AdvanceLines moves every ring up by one row. The 8-bit forms
// serve 8-bit output (tables of 4096 entries), the 16-bit forms 16-bit
// output (tables of 65536 entries).
//
// Rows hold 16-bit values: samples, green estimates and luminance are
// signed in the 8-bit forms and unsigned (0 .. 65535) in the 16-bit forms;
// chroma is signed in both. Everything here is computation over rows: no
// file access and no state outside the object.
#ifndef KV_IMG_JB1_LINE_PROCESSOR_H
#define KV_IMG_JB1_LINE_PROCESSOR_H

#include "JB1/toneTables.h"
#include "records/engineStatus.h"
#include "support/cpuFeatures.h"

#include <array>
#include <cstdint>
#include <memory>

namespace kv::img::jb1 {

// The rings, by the rows a stage reads:
// - Bayer: rows 6 .. 10; a plane row enters row 10.
// - R, G, B: 9 rows; the demosaic fills row 7 (and green of row 8), the
//   colour stage turns row 7 into Y (R), Cb (G) and Cr (B).
// - G2: 9 rows, the demosaic's Laplacian-corrected green.
// - MedianCb, MedianCr: 3 rows; the median fills row 2.
// - Smoothed: 7 rows of smoothed luminance (sharpening).
// - FalseColour: 7 rows of smoothed luminance (false-colour suppression).
enum class Ring : uint8_t { Bayer, R, G, B, G2, MedianCb, MedianCr, Smoothed, FalseColour };

// The single rows.
enum class Row : uint8_t {
    Sharpened,
    SuppressedCb,
    SuppressedCr,
    OutR,
    OutG,
    OutB,
    VerticalSmoothed,  // sharpening
    FalseColourColumn, // false-colour suppression
};

enum class Channel : uint8_t { R, G, B };

// White-balance gains, 512 = 1.0.
struct WhiteBalanceGains {
    int16_t r = 512, g = 512, b = 512;
};

// The colour stage's constants: matrix1 (row-major, sign-extended, 128 =
// 1.0), the three colour gains applied after it (512 = 1.0) and matrix2
// multiplied by 8 (4096 = 1.0).
struct ColourSettings {
    std::array<int16_t, 9> matrix1{};
    std::array<int16_t, 3> colourGain{};
    std::array<int16_t, 9> matrix2x8{};
};

// The 8-bit stages' rows have vector lanes: each row function runs in the
// lanes of the set it is handed (support/laneKernels.h), the plain loop at
// KvLaneSet::Plain, every set giving the same values; the stages run at
// the set the processor was set up with. The 16-bit stages run their plain
// loops.

// The 8-bit white balance of a Bayer row of the line's parity in place, as
// ApplyWhiteBalance8 makes it of Bayer row 10: each sample looked up in the
// exposure table of exposureSize entries when there is one, times its
// site's gain >> 9, within 0 .. the white point.
void WhiteBalanceRow8(int16_t *row, int32_t width, int32_t line, const WhiteBalanceGains &gains,
                      const uint16_t *exposure, int32_t exposureSize, int32_t whitePoint,
                      KvLaneSet set);

// The 8-bit colour stage's row with the channel tables: R, G and B samples
// in, Y, Cb and Cr out in place (Cb and Cr as i16 over G and B).
void ColourRowToYcc8(int16_t *r, int16_t *g, int16_t *b, int32_t width,
                     const ColourSettings &colour, const uint16_t *const (&tables)[3],
                     KvLaneSet set);

// The 8-bit demosaic's green of Bayer row 8 (bayer[2], rows 6 .. 10 given)
// into the G and G2 rows, as the Demosaic stage makes it for a line of the
// parity.
void DemosaicGreenRow8(const int16_t *const (&bayer)[5], int32_t width, int32_t parity,
                       int16_t *green, int16_t *g2, KvLaneSet set);

// The 8-bit demosaic's red and blue of Bayer row 7 (bayer[1], rows 6 .. 8
// given, with their G2 rows) for a row of the parity (0: green and red
// sites, 1: blue and green), as the Demosaic stage completes them.
void DemosaicColourRow8(const int16_t *const (&bayer)[3], const int16_t *const (&g2)[3],
                        int32_t width, int32_t parity, int16_t *red, int16_t *blue, KvLaneSet set);

// The 8-bit way back to RGB of a row: luminance and chroma in, R, G and B
// out.
void YccRowToRgb8(const int16_t *luma, const int16_t *cb, const int16_t *cr, int32_t width,
                  int16_t *r, int16_t *g, int16_t *b, KvLaneSet set);

// The sharpening's kernel weights and gain.
struct SharpenSettings {
    int16_t wideV = 0, narrowV = 0, wideH = 0, narrowH = 0, sharpGain = 0;
};

// The rows a detail stage (sharpening, false-colour suppression) reads and
// keeps: luminance rows 0 .. 6 (row 3 the centre), the stage's ring of
// luminance smoothed across (its row 6 made from luminance row 6) and its
// row of luminance smoothed down.
template <class S> struct DetailRows {
    const S *y[7];
    S *ring[7];
    S *column;
};

// The 8-bit sharpening of a row of `width` columns into `out`, and the
// 8-bit false-colour suppression of the chroma rows cb and cr into outCb
// and outCr, each smoothing its rows first, as the stages do for a line.
void SharpenRow8(const DetailRows<int16_t> &rows, int32_t width, const SharpenSettings &sharpen,
                 int16_t *out, KvLaneSet set);
void SuppressFalseColourRow8(const DetailRows<int16_t> &rows, int32_t width, const int16_t *cb,
                             const int16_t *cr, int16_t *outCb, int16_t *outCr, KvLaneSet set);

// The three planes of the thumbnail pass (width x height samples each),
// which the caller owns.
struct WholePlanes {
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
};

// Which rows YccToRgb reads: the sharpened luminance when the sharpening
// ran, the suppressed chroma when the false-colour stage ran.
struct YccSources {
    bool sharpened = false;
    bool suppressed = false;
};

class CLineProcessor {
public:
    static constexpr int32_t kBayerFirstRow = 6, kBayerRows = 5, kColourRows = 9, kMedianRows = 3,
                             kDetailRows = 7;
    static constexpr int32_t kDefaultWhitePoint = 3300;

    CLineProcessor() = default;
    CLineProcessor(const CLineProcessor &) = delete;
    CLineProcessor &operator=(const CLineProcessor &) = delete;
    ~CLineProcessor();

    // Every ring and row for plane rows of `width` samples, and the median's
    // histogram for a table size of 4096 (8-bit) or 65536 (16-bit), all
    // cleared, and the lane set the stages run at (the develop's, read once
    // as it starts); buffers held before are freed first. BadValue for a
    // width below 1, a negative height or another table size; NoMemory when
    // the rows' room does not fit in 32 bits or an allocation fails (nothing
    // then stays allocated).
    [[nodiscard]] Status AllocateLineBuffers(int32_t width, int32_t height, int32_t tableSize,
                                             KvLaneSet lanes);
    void FreeLineBuffers();
    // Empties every line and the median's histogram and puts the rings back
    // in the order AllocateLineBuffers gives them: a pass begun again at
    // another plane row; the tables stay.
    void ClearLines();

    void SetWhitePoint(int32_t value) { whitePoint_ = value; }
    int32_t whitePoint() const { return whitePoint_; }

    // The exposure table of n entries (1 .. 65536) for exposure e in
    // -20 .. 20: f = 2^(e / 10) as a single-precision float, table[i] =
    // min(n - 1, trunc(f x i)); a negative e scales the white point by f.
    // BadValue for e or n outside their ranges (nothing changes).
    [[nodiscard]] Status ExposureTable(int32_t e, int32_t n);
    // The same table for the duration of the call, applied to every sample
    // of the whole image (channels 1 or 3 a pixel); a negative e scales the
    // white point as above. NoData without a whole image.
    [[nodiscard]] Status ExposeWholeImage(int32_t e, int32_t n, int32_t channels);
    // The whole image of the thumbnail pass: interleaved u16 R, G, B, which
    // the caller keeps alive. NoData for null data, BadValue for a size
    // below 1.
    [[nodiscard]] Status SetWholeImage(uint16_t *data, int32_t width, int32_t height);

    // The whole image split into its three planes. NoData without a whole
    // image or planes.
    [[nodiscard]] Status SplitWholeImage(const WholePlanes &planes) const;
    // Every sample v of the planes becomes min(white point, (gain x v) >> 9),
    // at least 0. NoData without a whole image or planes.
    [[nodiscard]] Status WhiteBalanceWholeImage(const WholePlanes &planes,
                                                const WhiteBalanceGains &gains) const;
    // Every pixel of the planes through the 8-bit colour stage's matrices and
    // tables, without the way to YCbCr: (a, b, c) = matrix1 x (R, G, B) >> 7
    // within 0 .. 4095, each times its colour gain >> 9 within 0 .. 4095 and
    // looked up in its channel table, then matrix2x8 x the three table values
    // >> 12 within 0 .. 255 become the pixel. The channel tables are freed
    // afterwards. NoData without a whole image, planes or three tables of
    // 4096 entries or more.
    [[nodiscard]] Status ColourWholeImage(const WholePlanes &planes, const ColourSettings &colour);

    // The channel table of n + 1 entries: the spline of the points (as
    // SplineTable, limit m) up to the white point, every entry above it
    // repeating the one before. BadValue as SplineTable, NoMemory.
    [[nodiscard]] Status ChannelTable(Channel channel, const CurvePoints &points, int32_t n,
                                      int32_t m);
    // The channel table as GammaTable of `count` (count + 1 entries) up to
    // the white point. BadValue as GammaTable, NoMemory.
    [[nodiscard]] Status ChannelGammaTable(Channel channel, int32_t count, int32_t maximum,
                                           double exponent);

    // Copies a plane row into Bayer row 10, then Bayer row 8 into row 8 of
    // the R, G, B and G2 rings. NoData without buffers or row.
    [[nodiscard]] Status LoadLine(const uint16_t *planeRow);

    // The stages, in the order of a line. `line` is the number of the line
    // whose plane row LoadLine has just taken (its parity is also that of
    // the row in Bayer row 8, taken two lines before). Each answers NoData
    // without the buffers and tables it reads.
    [[nodiscard]] Status ApplyWhiteBalance8(int32_t line, const WhiteBalanceGains &gains);
    [[nodiscard]] Status ApplyWhiteBalance16(int32_t line, const WhiteBalanceGains &gains);
    [[nodiscard]] Status Demosaic8(int32_t line);
    [[nodiscard]] Status Demosaic16(int32_t line);
    [[nodiscard]] Status ColourToYcc8(const ColourSettings &colour);
    [[nodiscard]] Status ColourToYcc16(const ColourSettings &colour);
    [[nodiscard]] Status ColourToYccNeutral8(const ColourSettings &colour);
    [[nodiscard]] Status ColourToYccNeutral16(const ColourSettings &colour);
    [[nodiscard]] Status ChromaMedian8();
    [[nodiscard]] Status ChromaMedian16();
    [[nodiscard]] Status SuppressFalseColour8();
    [[nodiscard]] Status SuppressFalseColour16();
    [[nodiscard]] Status Sharpen8(const SharpenSettings &sharpen);
    [[nodiscard]] Status Sharpen16(const SharpenSettings &sharpen);
    [[nodiscard]] Status YccToRgb8(YccSources sources);
    [[nodiscard]] Status YccToRgb16(YccSources sources);
    // R, G, B of the columns left .. left + count - 1 of the result rows:
    // bytes (8-bit) or host-order u16 (16-bit), three a pixel. BadValue for
    // columns outside the row.
    [[nodiscard]] Status StoreRow8(uint8_t *out, int32_t left, int32_t count) const;
    [[nodiscard]] Status StoreRow16(uint16_t *out, int32_t left, int32_t count) const;
    // Moves every ring up by one row (rows rotate: the first row of a ring
    // becomes its last, to be overwritten).
    void AdvanceLines();

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t tableSize() const { return tableSize_; }
    KvLaneSet lanes() const { return lanes_; }
    // Row k of a ring (k counted as in the ring's description; Bayer rows are
    // 6 .. 10), or null without buffers.
    uint16_t *row(Ring ring, int32_t k) const;
    uint16_t *row(Row which) const;
    // A table and its entry count (0 when it is not built).
    const uint16_t *channelTable(Channel channel) const { return channel_[size_t(channel)].get(); }
    int32_t channelTableSize(Channel channel) const { return channelSize_[size_t(channel)]; }
    const uint16_t *exposureTable() const { return exposure_.get(); }
    int32_t exposureTableSize() const { return exposureSize_; }

private:
    struct Release {
        void operator()(void *p) const;
    };
    using Rows = std::unique_ptr<uint16_t, Release>;

    // A ring of N rows; advancing rotates the row addresses.
    template <int32_t N> struct RowRing {
        std::array<uint16_t *, N> rows{};
        void advance() {
            uint16_t *first = rows[0];
            for (int32_t k = 0; k + 1 < N; ++k) rows[size_t(k)] = rows[size_t(k + 1)];
            rows[N - 1] = first;
        }
    };

    static constexpr int32_t kRowCount =
        kBayerRows + 4 * kColourRows + 2 * kMedianRows + 2 * kDetailRows + 8;

    // Builds the exposure table of e and n into `table` and scales the
    // white point for a negative e.
    [[nodiscard]] Status buildExposure(int32_t e, int32_t n, Rows &table);
    [[nodiscard]] Rows *channelSlot(Channel channel, int32_t entries, Status &result);
    void assignRows();
    bool ready() const { return width_ > 0; }
    bool hasChannelTables(int32_t entries) const;
    bool hasWholePlanes(const WholePlanes &planes) const;

    int32_t width_ = 0, height_ = 0, tableSize_ = 0;
    KvLaneSet lanes_{}; // Plain until the buffers are set up
    int32_t whitePoint_ = kDefaultWhitePoint;
    std::array<Rows, kRowCount> storage_;
    RowRing<kBayerRows> bayer_;
    RowRing<kColourRows> r_, g_, b_, g2_;
    RowRing<kMedianRows> medianCb_, medianCr_;
    RowRing<kDetailRows> smoothed_, falseColour_;
    std::array<uint16_t *, 8> single_{};
    Rows scratch_; // the chroma median's histogram: table size x 2 bytes

    Rows exposure_;
    int32_t exposureSize_ = 0;
    std::array<Rows, 3> channel_;
    std::array<int32_t, 3> channelSize_{};

    uint16_t *wholeImage_ = nullptr;
    int32_t wholeWidth_ = 0, wholeHeight_ = 0;
};

// The stages of one precision as a table of the processor's methods, so
// that a line pass picks the table of its output and runs one sequence.
struct LineStageSet {
    Status (CLineProcessor::*whiteBalance)(int32_t line, const WhiteBalanceGains &);
    Status (CLineProcessor::*demosaic)(int32_t line);
    Status (CLineProcessor::*colour)(const ColourSettings &);
    Status (CLineProcessor::*neutralColour)(const ColourSettings &);
    Status (CLineProcessor::*chromaMedian)();
    Status (CLineProcessor::*suppressFalseColour)();
    Status (CLineProcessor::*sharpen)(const SharpenSettings &);
    Status (CLineProcessor::*yccToRgb)(YccSources);
};

constexpr LineStageSet kLineStages8{
    &CLineProcessor::ApplyWhiteBalance8, &CLineProcessor::Demosaic8,
    &CLineProcessor::ColourToYcc8,       &CLineProcessor::ColourToYccNeutral8,
    &CLineProcessor::ChromaMedian8,      &CLineProcessor::SuppressFalseColour8,
    &CLineProcessor::Sharpen8,           &CLineProcessor::YccToRgb8};
constexpr LineStageSet kLineStages16{
    &CLineProcessor::ApplyWhiteBalance16, &CLineProcessor::Demosaic16,
    &CLineProcessor::ColourToYcc16,       &CLineProcessor::ColourToYccNeutral16,
    &CLineProcessor::ChromaMedian16,      &CLineProcessor::SuppressFalseColour16,
    &CLineProcessor::Sharpen16,           &CLineProcessor::YccToRgb16};

} // namespace kv::img::jb1

#endif
