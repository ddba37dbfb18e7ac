// The aperture-correction (sharpening) stages of the full-size path. Five
// stages each draw a differently shaped detail signal from the filtered
// luminance and pass it through a gain curve whose input is cored by a
// luminance-dependent threshold; "APC-GAIN Procs" sums the five and scales
// the sum by a gain that depends on the smoothed luminance. "YMain Procs"
// adds its component 1 to the luminance. The table builders and the curve
// step are shared with the reduced path's "Pre APC Procs" and "Pre Y2BC
// Procs".
//
// Every stage class has a final for the 8-bit and one for the 16-bit stage
// set (CHApcNode8, CHApcNode16, ...), which behave alike.
#ifndef KV_IMG_CORE_APC_NODES_H
#define KV_IMG_CORE_APC_NODES_H

#include "core/apcCurve.h"
#include "core/imgProc.h"
#include "core/lineKernels.h"
#include "core/stageSupport.h"
#include "core/weightRamp.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace kv::img::core {

namespace apc {
constexpr int32_t kGainEntries = 1024;  // uint16 entries of a gain table
constexpr int32_t kLumEntries = 1024;   // int16 entries of the luminance-gain curve
constexpr int32_t kWeightEntries = 256; // bytes of the VHDiff weight table
} // namespace apc

// Passes the columns startColumn..endColumn of one line through a curve:
// e = source / divisor (held to -65536..65535) loses the coring threshold
// (coreFactor x luminance) / 8 from its magnitude and keeps its sign; the
// magnitude, held to 0..65535, indexes the table. Source and destination
// may be the same line. Without a divisor (1 or less) the curve's kernel
// runs at the lane set.
void ApplyApcCurve(const ApcCurveTable &curve, const int32_t *source, int32_t *destination,
                   const int32_t *luminance, int32_t startColumn, int32_t endColumn,
                   int32_t divisor, KvLaneSet lanes);

// The develop's gain scale apcGain and the luminance curve's gain
// bcApcCurveGain, each widened with its sign; 0.
Status GetApcGainParams(int32_t *gain, int32_t *curveGain, const DevelopContext &develop);

// How a gain table's scaled values are rounded: the full path divides
// toward zero, the reduced path shifts toward minus infinity.
enum class GainRounding { TowardZero, Floor };

// Fills a 1024-entry gain table from a group {a, g, f, h, low-limit mode,
// roll-off mode, roll-off start, b, c, knee1 code, knee2 code} and the
// scale: three falling segments, an optional low limit rising from 0 and an
// optional roll-off toward the top. Breakpoints and roll-off starts from
// camera values only bound the entries written, never move them.
void BuildApcGainTable(const int16_t *group, int32_t scale, GainRounding rounding, uint16_t *table);

// Fills the 1024-entry luminance-gain curve from four {level, slope} pairs
// and the curve gain (0: no gain), every value doubled.
void BuildBcApcCurve(const int16_t *group, int32_t gain, int16_t *table);

// The VHDiff weights: 0 up to the start, then a ramp to 32 over 256 / 2^shift
// entries (the shift held to 0..8).
WeightRamp vhDiffWeightRamp(int32_t shift, uint16_t start);

// The 8-bit and the 16-bit stage sets' finals of a stage class.
template <class Stage, int Set> class CApcFinal final : public Stage {
public:
    template <typename... Args>
    explicit CApcFinal(Args &&...args) : Stage(std::forward<Args>(args)...) {}
};

// The two gain tables of a develop (positive and other sums), built on
// first use from the develop's groups and gain scale.
class CApcGainTables {
public:
    // 0, 3 when a table cannot be had.
    Status Ensure(const DevelopContext &develop, GainRounding rounding);
    // The entry of a level held to the tables, for a value of the sign given.
    uint16_t At(bool positive, int32_t level) const {
        const size_t i = size_t(std::clamp(level, 0, apc::kGainEntries - 1));
        return gains_[positive ? i : apc::kGainEntries + i];
    }
    // Both tables, built.
    kernels::ApcGainTables Tables() const { return {gains_.Data(), apc::kGainEntries}; }

private:
    // The positive sums' table, then the negative sums'.
    CStageTable<uint16_t> gains_;
};

// The luminance-gain curve of a develop, built on first use.
class CLumGainCurve {
public:
    // 0, 3 when the table cannot be had.
    Status Ensure(const DevelopContext &develop);
    // The curve's index of a luminance: its value shifted down by 6, held to
    // the curve.
    static int32_t Index(int32_t luminance) {
        return std::clamp(kvShiftRight(luminance, 6), 0, apc::kLumEntries - 1);
    }
    // The gain at an index: the entry times 8.
    int32_t Gain(int32_t index) const { return table_[size_t(index)] * 8; }
    // The curve's entries, built.
    const int16_t *Table() const { return table_.Data(); }

private:
    CStageTable<int16_t> table_;
};

// "H-APC Procs" (kind 19): the horizontal detail of the luminance (component
// 1 of "Ramen to YMIX"), a 7-tap band into component 0 and a 5-tap high-pass
// into component 1, each through its curve.
class CHApcNode : public CImgProc {
public:
    Status Process(int32_t first, int32_t last) override;

protected:
    CHApcNode(const char *name, const SensorInfoRecord &geometry, int32_t sampleSize);

private:
    CPaddedSpan span_;
};

// "R-APC Procs" (kind 20): the difference of three low-passes of
// "H-Pai-Notch LPF" (components 0 to 2), blended into component 0 and passed
// through its curve.
class CRApcNode : public CImgProc {
public:
    Status Process(int32_t first, int32_t last) override;
    // The luminance gain is read at the line computed alone.
    int32_t InputReach(const CImgProc &input) const override {
        return input.Kind() == StageKind::BcApc ? 0 : CImgProc::InputReach(input);
    }

protected:
    CRApcNode(const char *name, const SensorInfoRecord &geometry, int32_t sampleSize);

private:
    WorkLines work_;
};

// "A-APC Procs" (kind 21): the A-Filter term through its curve.
class CAApcNode : public CImgProc {
public:
    Status Process(int32_t first, int32_t last) override;
    // Both inputs are read at the line computed alone.
    int32_t InputReach(const CImgProc &input) const override {
        return input.Kind() == StageKind::AFilter || input.Kind() == StageKind::BcApc
                   ? 0
                   : CImgProc::InputReach(input);
    }

protected:
    CAApcNode(const char *name, const SensorInfoRecord &geometry, int32_t sampleSize);
};

// "V-APC Procs" (kind 23): two vertical high-passes of "H-Pai-Notch LPF",
// smoothed horizontally and blended by the VHDiff direction, through its
// curve.
class CVApcNode : public CImgProc {
public:
    Status Process(int32_t first, int32_t last) override;
    // The direction and the luminance gain are read at the line computed
    // alone.
    int32_t InputReach(const CImgProc &input) const override {
        return input.Kind() == StageKind::VHDiff || input.Kind() == StageKind::BcApc
                   ? 0
                   : CImgProc::InputReach(input);
    }

protected:
    CVApcNode(const char *name, const SensorInfoRecord &geometry, int32_t sampleSize);

private:
    CStageTable<uint8_t> weights_;
    WeightRamp ramp_;
    WorkLines work_;
};

// "BC-APC Procs" (kind 24): a band-pass activity of "H-Pai-Notch LPF"
// (component 0) and the luminance gain that the curve stages core by
// (component 1), lowered where the activity is high in the dark.
class CBCApcNode : public CImgProc {
public:
    Status Process(int32_t first, int32_t last) override;
    // The chroma stage's luminance is read at the line computed alone.
    int32_t InputReach(const CImgProc &input) const override {
        return input.Kind() == StageKind::ChromaSuppress ? 0 : CImgProc::InputReach(input);
    }

protected:
    CBCApcNode(const char *name, const SensorInfoRecord &geometry, int32_t sampleSize);

private:
    CLumGainCurve curve_;
    WorkLines work_;
};

// "APC-GAIN Procs" (kind 25): the sum of the five signals, held to
// -4096..4095, in component 2, and scaled by the gain of the smoothed
// luminance level in component 1.
class CApcGainNode : public CImgProc {
public:
    Status Process(int32_t first, int32_t last) override;

protected:
    // The node switch is kept and has no effect.
    CApcGainNode(const char *name, const SensorInfoRecord &geometry, int32_t sampleSize,
                 int32_t nodeSwitch);

private:
    CApcGainTables gains_;
};

using CHApcNode8 = CApcFinal<CHApcNode, 8>;
using CHApcNode16 = CApcFinal<CHApcNode, 16>;
using CRApcNode8 = CApcFinal<CRApcNode, 8>;
using CRApcNode16 = CApcFinal<CRApcNode, 16>;
using CAApcNode8 = CApcFinal<CAApcNode, 8>;
using CAApcNode16 = CApcFinal<CAApcNode, 16>;
using CVApcNode8 = CApcFinal<CVApcNode, 8>;
using CVApcNode16 = CApcFinal<CVApcNode, 16>;
using CBCApcNode8 = CApcFinal<CBCApcNode, 8>;
using CBCApcNode16 = CApcFinal<CBCApcNode, 16>;
using CApcGainNode8 = CApcFinal<CApcGainNode, 8>;
using CApcGainNode16 = CApcFinal<CApcGainNode, 16>;

} // namespace kv::img::core

#endif
