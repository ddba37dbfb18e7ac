// The colour-system stage: turns the luminance of the 4x3 matrix stage and
// the two suppressed colour differences of the "Chroma Suppress" stage into
// the develop's final colour differences. Per line it smooths its inputs
// across the columns, converts them to red, green and blue, maps each
// primary through the tone curve, converts back to two colour differences
// (a gain on the second), limits them by their own magnitude and mixes them
// into each other. Output 0 ends as the tone-mapped red, outputs 1 and 2 as
// the two colour differences; every step works in place on the outputs.
//
// The tone curve is nine quadratic segments from the pipeline parameters'
// 59 tone values. The 8-bit set evaluates it in fixed point with masked bit
// widths into a 4096-entry table, the 16-bit set in double precision on a
// four times finer input into an 8192-entry table with 32 times larger
// results; each table is built once per develop.
#ifndef KV_IMG_CORE_COLOR_SYSTEM_NODE_H
#define KV_IMG_CORE_COLOR_SYSTEM_NODE_H

#include "core/imgProc.h"

#include <cstdint>

namespace kv::img::core {

constexpr int32_t kToneCurveValues = 59;

// One segment of the tone curve as the 8-bit evaluation reads it: its start
// (a 12-bit value) and its six parameters reduced to their bit widths.
struct CurveSegment {
    int32_t start;
    int32_t level;     // output at the start, 10-bit signed
    int32_t linear;    // 11 bits
    int32_t quadratic; // 9-bit signed
    int32_t strong;    // 1: quadratic term twice as strong
    int32_t shift;     // final right shift 0..3
    int32_t quarter;   // 1: the distance is quartered
};

// The segment of the 8-bit input x (-2048..2047) and its reduced values.
CurveSegment findCurveSegment(int32_t x, const int16_t *curve);
// The 8-bit curve value at x (-2048..2047): -512..511.
int32_t curveValue8(int32_t x, const int16_t *curve);
// The 16-bit curve value at x (-2048..6143), about 32 x the 8-bit value at
// x / 4. x is first raised to 4 x the lowest input; below 0 it then never
// gives a value above 0.
int32_t curveValue16(int32_t x, const int16_t *curve);

class CColorSystemNode : public CImgProc {
public:
    ~CColorSystemNode() override;

    // The steps in order for the window lines first..last: inputs (smoothed,
    // or in a thumbnail develop run through the thumbnail smoothing), red,
    // green and blue, the tone curve, colour differences, their limit and
    // the hue mixing; with the neutral switch only the conversion there and
    // back. 0, or the first step's status: 96 for a missing input, 98 for a
    // line an input does not hold or a stage without a develop, 3 when the
    // tone table cannot be had.
    Status Process(int32_t first, int32_t last) override;

    const int32_t *ToneTable() const { return toneTable_; }

protected:
    CColorSystemNode(const char *name, const SensorInfoRecord &geometry, int32_t sampleSize);

    // The set's five-tap smoothing of one component into another (the 8-bit
    // set's; the 16-bit set leaves the target as it is).
    virtual Status SmoothRow5(int32_t first, int32_t last, const CImgProc &source,
                              int32_t sourceComponent, int32_t targetComponent);
    // The set's tone table (built once) and its lookup in place on the three
    // outputs.
    virtual Status BuildToneTable() = 0;
    virtual Status ApplyToneTable(int32_t first, int32_t last) = 0;

    // The columns the steps work on: the processing window held to the line
    // (x1 < x0 when none).
    void Columns(int32_t *x0, int32_t *x1) const;
    // A new tone table of `entries` values, entry i the curve at i - 2048
    // over the pipeline parameters' tone values: 0 or 3.
    Status FillToneTable(int32_t entries, int32_t (*curve)(int32_t, const int16_t *));
    // Every sample v of the three outputs becomes map(table, v), the table
    // built first when missing.
    template <typename Map> Status MapTone(int32_t first, int32_t last, Map map);

private:
    Status SmoothChroma(int32_t first, int32_t last);
    Status SmoothLuma(int32_t first, int32_t last);
    Status ThumbnailInput(int32_t first, int32_t last);
    Status SmoothRow9(int32_t first, int32_t last, const CImgProc &source, int32_t sourceComponent,
                      int32_t targetComponent);
    Status YccToRgb(int32_t first, int32_t last);
    Status RgbToColorDiff(int32_t first, int32_t last, int32_t neutral);
    Status LimitChroma(int32_t first, int32_t last);
    Status AdjustHue(int32_t first, int32_t last);

    int32_t *toneTable_ = nullptr;
};

class CColorSystemNode8 final : public CColorSystemNode {
public:
    static constexpr int32_t kToneEntries = 4096;
    CColorSystemNode8(const char *name, const SensorInfoRecord &geometry, int32_t sampleSize = 4)
        : CColorSystemNode(name, geometry, sampleSize) {}

protected:
    Status SmoothRow5(int32_t first, int32_t last, const CImgProc &source, int32_t sourceComponent,
                      int32_t targetComponent) override;
    Status BuildToneTable() override;
    Status ApplyToneTable(int32_t first, int32_t last) override;
};

class CColorSystemNode16 final : public CColorSystemNode {
public:
    static constexpr int32_t kToneEntries = 8192;
    CColorSystemNode16(const char *name, const SensorInfoRecord &geometry, int32_t sampleSize = 4)
        : CColorSystemNode(name, geometry, sampleSize) {}

protected:
    Status BuildToneTable() override;
    Status ApplyToneTable(int32_t first, int32_t last) override;
};

// The stage name: "colour-system processing" in Shift-JIS.
extern const char kColorSystemName[];

} // namespace kv::img::core

#endif
