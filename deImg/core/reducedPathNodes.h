// The stages of the reduced-size path, which every develop below full size
// takes in front of the colour and luminance stages (8-bit stage set only):
// the black-subtracted sensor lines are interpolated into four colour planes
// at full resolution ("Pre Hokan Procs"), decimated to the develop's scale
// into cached planes ("Pre Mabiki Procs"), white-balanced into the colour
// differences ("Pre WB Procs"), and a reduced sharpening signal is formed
// ("Pre Y2BC Procs", "Pre APC Procs"). From the interpolation on the path
// carries four times the sensor level.
//
// The planes of a develop at one eighth of full size are kept in the engine
// object's cache holder and serve the next develop at that scale over the
// same planes without pulling anything upstream.
#ifndef KV_IMG_CORE_REDUCED_PATH_NODES_H
#define KV_IMG_CORE_REDUCED_PATH_NODES_H

#include "core/apcNodes.h"
#include "core/imgProcCached.h"
#include "core/stageSupport.h"

#include <cstdint>

namespace kv::img::core {

// The sensor columns "Pre Hokan Procs" interpolates: whole column pairs
// (even, odd) covering the crop's left - 3 to its right + 4, the columns the
// decimating stage reads, within the first `width` columns of the line.
// False when no pair fits.
bool preInterpColumns(const SensorInfoRecord &sensor, int32_t width, int32_t *first, int32_t *last);

// "Pre Hokan Procs" (kind 44, on the sensor geometry): outputs 0 to 3 are
// the colours of the CFA positions (even line, even column), (even, odd),
// (odd, even), (odd, odd) at every column of the range above, at four times
// the sample level. Its first input is the source stream reader.
class CPreInterpNode : public CImgProc {
public:
    CPreInterpNode(const char *name, const SensorInfoRecord &geometry, int32_t sampleSize);
    Status Process(int32_t first, int32_t last) override;

private:
    CStageTable<int32_t> known_; // the vertical pass's values of one output
};

// How "Pre Mabiki Procs" decimates at one scale range, with s the input
// column of an output column and the rows counted from its input line:
// - Box: the mean of the box of 1, 2 x 2, 4 x 4 or 8 x 8 samples that
//   starts 0, 0, 1 or 3 rows and columns before (row 0, column s);
// - Sparse: the sample (0, s) above 2048, else the mean of rows {0, 1},
//   {-1, 1} or {-2, 0, 2} by columns {s, s + 1}, {s, s + 1} or
//   {s - 2, s, s + 2}, with the first output column taking (0, s + 1)
//   ((-1, s + 1) from 513 to 1024) and the last (0, s - 1) ((-1, s - 1));
// - Binomial: the 7 x 7 filter 1 6 15 20 15 6 1 (of 64, each direction
//   shifted toward minus infinity) centred on (0, s + 1).
enum class DecimationBody : uint8_t { Box, Sparse, Binomial };

// The body of each scale range.
struct DecimationBodies {
    DecimationBody above2048 = DecimationBody::Box;
    DecimationBody upTo2048 = DecimationBody::Box; // 1025 to 2048
    DecimationBody upTo1024 = DecimationBody::Box; // 513 to 1024
    DecimationBody upTo512 = DecimationBody::Box;  // 512 and below

    DecimationBody For(int32_t scale) const {
        return scale > 2048   ? above2048
               : scale > 1024 ? upTo2048
               : scale > 512  ? upTo1024
                              : upTo512;
    }
};

// What the preparation of a develop at the kept scale (512) does with the
// scratch planes an earlier develop left: releases them, or leaves them.
enum class ScratchAtKeptScale : uint8_t { Released, Kept };

// "Pre Mabiki Procs" (kind 45): the four interpolated planes decimated to
// the develop's scale by the body of its range, into four cached 16-bit
// planes over the develop's crop. The kernel lines are the decimation
// factor the builder passes with the scale (1, 3, 5 or 9).
class CPreDecimateNode : public CImgProcCached {
public:
    CPreDecimateNode(const char *name, const SensorInfoRecord &geometry, int32_t sampleSize,
                     int32_t kernelLines, int32_t scale, DecimationBodies bodies = {},
                     ScratchAtKeptScale scratch = ScratchAtKeptScale::Released);
    // Builds the plane set of the develop (or finds the kept one) among the
    // owner's caches: 0; 98 without an owner or a develop, 3 or 96 when the
    // planes cannot be made.
    Status Prepare() override;
    // The step to the next line leaves the input where it stands: Process
    // moves it to the input line of each line it computes.
    Status RequestLine(int32_t y) override;
    Status Process(int32_t first, int32_t last) override;

    // Whether the planes come from the kept set of an earlier develop.
    bool ServedFromCache() const { return CachedSource(); }

private:
    struct Columns;
    // Plane k's output line, from the input lines around the one the input
    // stands on.
    Status BoxLine(const CImgProc &hokan, int32_t k, uint16_t *out, const Columns &c);
    Status SpreadLine(const CImgProc &hokan, int32_t k, uint16_t *out, const Columns &c,
                      DecimationBody body);

    CStageTable<int64_t> columnSums_;
    DecimationBodies bodies_;
    ScratchAtKeptScale scratch_;
};

// How "Pre WB Procs" weighs a sample of a develop without exposure: the
// whole sample times its gain / 1024 (+ 512), or, as with the brightness
// table, the sample less its two low bits (s >> 2) times its gain / 1024,
// four times (+ 512), so that the two low bits are dropped.
enum class PreWbSample : uint8_t { Whole, TwoLowBitsDropped };

// "Pre WB Procs" (kind 46): the click white balance of the four decimated
// planes (through the brightness table when the develop has an exposure)
// with a pedestal of 512, held to 0..16383: output 0 the first colour, 3
// the fourth, 4 the mean G of the two middle ones, 1 and 2 the first and
// fourth less G.
class CPreWhiteBalanceNode : public CImgProc {
public:
    // The mode word is kept and not read.
    CPreWhiteBalanceNode(const char *name, const SensorInfoRecord &geometry, int32_t sampleSize,
                         int32_t modeWord, PreWbSample sample = PreWbSample::Whole);
    Status Process(int32_t first, int32_t last) override;

private:
    PreWbSample sample_;
};

// "Pre Y2BC Procs" (kind 48): the luminance gain of "Pre WB Procs"'s G in
// output 1, by the luminance-gain curve of "BC-APC Procs".
class CPreY2BCNode : public CImgProc {
public:
    CPreY2BCNode(const char *name, const SensorInfoRecord &geometry, int32_t sampleSize);
    Status Process(int32_t first, int32_t last) override;

private:
    CLumGainCurve curve_;
};

// "Pre APC Procs" (kind 47): a 5-point high-pass of G through the reduced
// path's curve, cored by the luminance gain (output 0), scaled by the gain
// of the smoothed luminance level of "Ramen to YMIX" (output 1), the detail
// "YMain Procs" adds.
class CPreApcNode : public CImgProc {
public:
    CPreApcNode(const char *name, const SensorInfoRecord &geometry, int32_t sampleSize);
    Status Process(int32_t first, int32_t last) override;

private:
    CApcGainTables gains_;
};

} // namespace kv::img::core

#endif
