// The colour matrix and the chroma suppression of the JC1 graph.
// - The 4x3 matrix turns the four VH planes (R, two greens, B) into a
//   luminance (plane 0) and the red and blue colour differences (planes 1
//   and 2), coefficients in 1/2048; with the median stage in use the
//   colour differences come from the median's two filtered planes instead.
//   NEUTRAL 1 takes a fixed matrix (a halved BT.601 luminance and
//   differences) whatever the develop's coefficients are.
// - The chroma suppression weakens the two colour differences where the
//   picture is very dark or very bright: each column's gain comes from a
//   1024-entry curve (128 = 1.0) indexed by the brightest local luminance
//   level of the seven columns around it, times the develop's red and blue
//   gains (128 = 1.0).
// Sums and products the stages define as 32-bit are taken modulo 2^32
// before they are divided, as a 32-bit register holds them.
#ifndef KV_IMG_OLDER_COLOR_STAGES_H
#define KV_IMG_OLDER_COLOR_STAGES_H

#include "older/component.h"
#include "older/stageNames.h"
#include "older/stageSettings.h"

namespace kv::img::older {

// The stages' node names (the matrix's in older/stageNames.h).
constexpr char kChromaSuppressName[] = "Chroma Suppress";

class CMatrix4x3Comp : public CSettingsStage {
public:
    // Coefficients m0..m11 in 1/2048: m0..m3 give plane 1, m4..m7 plane 0,
    // m8..m11 plane 2, applied to the VH planes in the order P0, P1, P3, P2.
    static constexpr int16_t kNeutralMatrix[12] = {717, -717, -113, 113, 307, 205,
                                                   113, 399,  -307, 307, 911, -911};

    CMatrix4x3Comp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                   const StageSettings &settings);
    // Keeps the low 16 bits of each coefficient.
    void setMatrix(const int32_t (&m)[12]);
    const int16_t *matrix() const { return matrix_; }

    // Needs the VH planes (kind 36) and the median (kind 16), the last of
    // each kind in the ten slots; MissingInput when one is not there.
    [[nodiscard]] int32_t Process(int32_t first, int32_t last) override;

private:
    int16_t matrix_[12] = {};
};

// The words of a chroma-suppress row, in the stage's order of its fields.
struct ChromaSuppressFields {
    int16_t unused = 0;       // row word 0
    int16_t lowCode = 0;      // row word 1: start and slope of the dark segment
    int16_t midCode = 0;      // row word 3: slope before the knee
    uint16_t kneeStep = 0;    // row word 4: knee position in steps of 16
    uint16_t kneeGain = 0;    // row word 5
    int16_t highCode = 0;     // row word 2: slope after the knee
    uint16_t tailStart = 0;   // row word 7
    int16_t kneeBaseFlag = 0; // row word 6: 1 counts the knee from 0, else from 512
    uint16_t tailSlope = 0;   // row word 8, in eighths
};

// The nine words of the chroma-suppress row of an ISO parameter set (0..4);
// all 0 for another set.
void readChromaSuppressRow(const StageSettings &settings, int32_t paramSet, int32_t (&row)[9]);

class CChromaSuppressComp : public CSettingsStage {
public:
    static constexpr int32_t kTableSize = 1024;

    CChromaSuppressComp(const char *name, int32_t width, int32_t height,
                        const StageSettings &settings);
    ~CChromaSuppressComp() override;

    void setGains(int32_t cbGain, int32_t crGain);
    void setFields(const ChromaSuppressFields &fields) { fields_ = fields; }
    const ChromaSuppressFields &fields() const { return fields_; }
    // The fields from the nine words of a chroma-suppress row (row order).
    void setFieldsFromRow(const int32_t (&row)[9]);
    void setParamSet(int32_t paramSet) { paramSet_ = paramSet; }

    // Builds the gain curve on the first call (BadArgument for a slope code
    // without a meaning, kept for every later call; NoMemory), then needs
    // the low-passed green (kind 3), the matrix (kind 14) and the VH planes
    // (kind 36) in the first three slots (MissingInput otherwise).
    [[nodiscard]] int32_t Process(int32_t first, int32_t last) override;

    // The gain curve, 128 = 1.0; null until it has been built.
    const int32_t *gainTable() const { return table_; }

private:
    [[nodiscard]] int32_t BuildGainTable();

    int16_t cbGain_ = 128;
    int16_t crGain_ = 128;
    ChromaSuppressFields fields_;
    int32_t paramSet_ = 0;
    int32_t *table_ = nullptr;
    int32_t buildStatus_ = 0;   // a failed build, answered again without retrying
    int32_t *levels_ = nullptr; // one line of luminance levels, made on the first Process
};

} // namespace kv::img::older

#endif
