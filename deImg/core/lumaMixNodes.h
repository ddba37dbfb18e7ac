// The luminance path between the interpolation and anti-alias stages and the
// output stage. "Ramen to YMIX" mixes the anti-alias term into the
// two-dimensional green low-pass and composes the luminance from green, red
// and blue through the camera's seven-segment curve and the luminance
// weights; it also gives the 10-bit luminance index of the aperture
// correction's gain tables and the luminance its horizontal filter reads.
// "YMain Procs" adds the aperture-correction detail, and "YComp Procs"
// lowers the luminance where the colour differences pass a threshold and
// hands it, divided by 8, to the output stage.
//
// The 8-bit and 16-bit finals differ in the curve's precision and in the
// rounding of the luminance; only the 8-bit set has the reduced-size and
// thumbnail forms.
#ifndef KV_IMG_CORE_LUMA_MIX_NODES_H
#define KV_IMG_CORE_LUMA_MIX_NODES_H

#include "core/imgProc.h"

#include <cstdint>

namespace kv::img::core {

// The luminance curve: 8192 entries over inputs 0..8191, made of seven
// segments described by 40 words (the segment ends, five fields a segment
// and the half-scale flag of the fixed breakpoints).
constexpr int32_t kLumaCurveEntries = 8192;
constexpr int32_t kLumaCurveWords = 40;

struct LumaCurveSegment {
    int32_t index; // 0..6
    int32_t start; // in units of 4 inputs, 0..2047
};

class CRamenToYMixNode : public CImgProc {
public:
    // A nonzero identity flag replaces the camera's curve with the identity.
    CRamenToYMixNode(const char *name, const SensorInfoRecord &geometry, int32_t sampleSize,
                     int16_t identity);
    ~CRamenToYMixNode() override;

    // MixAFilter unless a thumbnail or reduced-size develop, then MixLuma: 0;
    // 96 or 98 for missing inputs, 98 for a line an input does not hold or a
    // stage without a develop (or, reading the thumbnail planes, without an
    // owner), 3 when the curve table cannot be had.
    Status Process(int32_t first, int32_t last) override;
    // The anti-alias term mixed into the 2-D low-pass: component 1 the mixed
    // green, component 0 the mixed green less the subtracted share.
    virtual Status MixAFilter(int32_t first, int32_t last);
    // The luminance (component 0) and the luminance index (component 2).
    virtual Status MixLuma(int32_t first, int32_t last) {
        (void)first;
        (void)last;
        return {};
    }
    virtual Status BuildCurveTable() { return {}; }

    // The segment of the curve an input falls in.
    static LumaCurveSegment SelectCurveSegment(const int16_t *words, int32_t input);
    const uint16_t *CurveTable() const { return curve_; }

protected:
    // The table allocated again, filled with value(words, i): 0 or 3.
    Status FillCurveTable(int32_t (*value)(const int16_t *, int32_t), int32_t identityShift);
    template <bool Eight> Status MixLumaOf(int32_t first, int32_t last);

private:
    uint16_t *curve_ = nullptr;
    int16_t identity_;
};

class CRamenToYMixNode8 final : public CRamenToYMixNode {
public:
    using CRamenToYMixNode::CRamenToYMixNode;
    Status MixLuma(int32_t first, int32_t last) override;
    Status BuildCurveTable() override;
    // The curve at an input (0..8191) in the 8-bit precision: 0..255.
    static int32_t CurveValue(const int16_t *words, int32_t input);
};

class CRamenToYMixNode16 final : public CRamenToYMixNode {
public:
    using CRamenToYMixNode::CRamenToYMixNode;
    Status MixLuma(int32_t first, int32_t last) override;
    Status BuildCurveTable() override;
    // The curve at an input (0..8191) at 32 times that precision: 0..8191.
    static int32_t CurveValue(const int16_t *words, int32_t input);
};

// Adds the detail of the aperture correction to the luminance (unless under
// the neutral switch) and limits it to 0..65535: 96 without its inputs.
class CYMainNode : public CImgProc {
public:
    // The flag is kept and not read.
    CYMainNode(const char *name, const SensorInfoRecord &geometry, int32_t sampleSize,
               int16_t flag);
    Status Process(int32_t first, int32_t last) override;
    int16_t Flag() const { return flag_; }

private:
    int16_t flag_;
};
class CYMainNode8 final : public CYMainNode {
public:
    using CYMainNode::CYMainNode;
};
class CYMainNode16 final : public CYMainNode {
public:
    using CYMainNode::CYMainNode;
};

// Lowers the luminance by table gains where Cb and Cr exceed their
// thresholds and writes it, divided by 8, to component 1: 96 without the
// colour-system stage or the luminance stage, 3 when a table cannot be had.
class CYCompNode : public CImgProc {
public:
    static constexpr int32_t kGainEntries = 256;

    // A nonzero bypass flag passes the luminance through as under the
    // neutral switch.
    CYCompNode(const char *name, const SensorInfoRecord &geometry, int32_t sampleSize,
               int16_t bypass);
    ~CYCompNode() override;
    Status Process(int32_t first, int32_t last) override;
    virtual Status ProcessLines(int32_t first, int32_t last) {
        (void)first;
        (void)last;
        return {};
    }
    const int16_t *GainTable(int k) const { return gains_[k]; }

protected:
    template <bool Eight> Status ProcessLinesOf(int32_t first, int32_t last);

private:
    int16_t *gains_[2] = {};
    int16_t bypass_;
};
class CYCompNode8 final : public CYCompNode {
public:
    using CYCompNode::CYCompNode;
    Status ProcessLines(int32_t first, int32_t last) override;
};
class CYCompNode16 final : public CYCompNode {
public:
    using CYCompNode::CYCompNode;
    Status ProcessLines(int32_t first, int32_t last) override;
};

// A gain table of "YComp Procs": entry i = limit(base + ((((i - start) x
// slope) / 16) >> shift), base, base + range) as an i16.
void buildYCompGainTable(uint16_t start, uint16_t base, uint16_t range, uint16_t slope,
                         uint16_t shift, int16_t *table);

namespace stageName {
constexpr char RamenToYMix[] = "Ramen to YMIX";
constexpr char YMain[] = "YMain Procs";
constexpr char YComp[] = "YComp Procs";
} // namespace stageName

} // namespace kv::img::core

#endif
