// The "Chroma Suppress" stage: lowers the saturation of the two colour
// differences of the 4x3 matrix stage where it is unreliable. A gain of
// 0..128 (128 = unchanged) is computed per pixel from three colour planes:
// a brightness level drives a dark-area limit and a highlight curve, the
// difference of two planes one of two colour-difference curves, and the
// smallest gain wins; a gain per component and sign is multiplied in. The
// stage also passes its middle plane on as output 2.
//
// Without exposure correction the gain is computed per pixel; with it, from
// tables built once per develop, whose level curve is resampled along the
// exposure factor. The two describe the same curves but differ on purpose
// (caps 127 and 128, dark mode 1 rising by 8 and by 4 a level, knee 2 with
// and without 512 added, one difference curve against both).
#ifndef KV_IMG_CORE_CHROMA_SUPPRESS_NODE_H
#define KV_IMG_CORE_CHROMA_SUPPRESS_NODE_H

#include "core/imgProc.h"
#include "core/stageSupport.h"

#include <cstdint>

namespace kv::img::core {

// The highlight curve and dark-area limit as lines of the level: A the dark
// limit, B below knee 1, C between the knees, D beyond knee 2.
struct LevelCurveCoefs {
    double slopeA = 0, interceptA = 0;
    int32_t knee1 = 0, gain1 = 0;
    double slopeB = 0, interceptB = 0;
    double slopeC = 0, interceptC = 0;
    int32_t knee2 = 0, gain2 = 0;
    double slopeD = 0, interceptD = 0;
};

// Where the 8-bit set rounds its colour differences to multiples of 4: on
// the full-size path only, or on every path (thumbnail and reduced too).
// The 16-bit set never rounds.
enum class ChromaRounding : uint8_t { FullPathOnly, EveryEightBitPath };

// The step count k (0..8) a highlight slope code names; -1 for an invalid
// code.
int32_t highlightSlopeSteps(uint16_t code);

class CChromaSuppressNode : public CImgProc {
public:
    static constexpr int32_t kTableEntries = 1024;
    enum DiffSide : int32_t { Positive = 1, Negative = 2 };

    ~CChromaSuppressNode() override;

    // The stage class computes nothing; its finals do.
    Status Process(int32_t, int32_t) override { return {}; }

    // The four gain tables from the pipeline parameters and the develop's
    // exposure factor: 0; 96 for a dark mode or slope code the curves do not
    // have, 3 when a table cannot be had, 98 without a develop.
    Status BuildGainTables();
    // The level curves from the pipeline parameters: 0, or 96 for an
    // invalid dark mode or slope code (98 without a develop).
    Status CalcLevelCurve(LevelCurveCoefs *coefs) const;
    // The gain table of one side of the colour difference: 0; 96 for a side
    // other than 1 or 2, 3 when the table cannot be had.
    Status BuildDiffGainTable(int32_t which, uint16_t kneeA, uint16_t base, uint16_t inner,
                              uint16_t mid, uint16_t kneeB, uint16_t outer);

    const int32_t *LevelLimitTable() const { return levelLimitTable_; }
    const int32_t *LevelCurveTable() const { return levelCurveTable_; }
    const int32_t *PosDiffTable() const { return posDiffTable_; }
    const int32_t *NegDiffTable() const { return negDiffTable_; }

protected:
    CChromaSuppressNode(const char *name, const SensorInfoRecord &geometry);

    // Builds the tables on the first call, then fills output lines
    // first..last on the path the develop takes (the 16-bit set knows only
    // the full path), rounding as told.
    Status Run(int32_t first, int32_t last, bool sixteenBit, ChromaRounding rounding);

private:
    int32_t *levelLimitTable_ = nullptr;
    int32_t *levelCurveTable_ = nullptr;
    int32_t *posDiffTable_ = nullptr;
    int32_t *negDiffTable_ = nullptr;
    CStageTable<uint8_t> pixelGains_; // the per-pixel gain's halves, built once per develop
};

// The 8-bit set: every path, its colour differences rounded to multiples
// of 4 on the full path (or on every path).
class CChromaSuppressNode8 final : public CChromaSuppressNode {
public:
    CChromaSuppressNode8(const char *name, const SensorInfoRecord &geometry,
                         ChromaRounding rounding = ChromaRounding::FullPathOnly)
        : CChromaSuppressNode(name, geometry), rounding_(rounding) {}
    // Fills output lines first..last: 0; 96 or 98 for missing inputs (98 also
    // for a line an input or the thumbnail does not hold), 96 or 3 from the
    // tables.
    Status Process(int32_t first, int32_t last) override {
        return Run(first, last, false, rounding_);
    }

private:
    ChromaRounding rounding_;
};

// The 16-bit set: the full path in every develop.
class CChromaSuppressNode16 final : public CChromaSuppressNode {
public:
    CChromaSuppressNode16(const char *name, const SensorInfoRecord &geometry)
        : CChromaSuppressNode(name, geometry) {}
    Status Process(int32_t first, int32_t last) override {
        return Run(first, last, true, ChromaRounding::FullPathOnly);
    }
};

} // namespace kv::img::core

#endif
