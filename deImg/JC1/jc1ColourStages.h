// JC1's colour matrix and chroma suppression.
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
#ifndef KV_IMG_JC1_COLOUR_STAGES_H
#define KV_IMG_JC1_COLOUR_STAGES_H

#include "JC1/jc1StageSettings.h"
#include "older/colorStages.h"

namespace kv::img::jc1 {

using older::ChromaCurveForm;
using older::ChromaSuppressFields;

class CMatrix4x3Comp : public CSettingsStage {
public:
    CMatrix4x3Comp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                   const StageSettings &settings);
    // Keeps the low 16 bits of each coefficient.
    void setMatrix(const int32_t (&m)[12]);
    const int16_t *matrix() const { return matrix_; }

    // Needs the VH planes (kind 36) and the median (kind 16), the last of
    // each kind in the ten slots; MissingInput when one is not there.
    [[nodiscard]] Status Process(int32_t first, int32_t last) override;

private:
    int16_t matrix_[12] = {};
};

// JC1's chroma curve: unity 128, the low code's dark segment, every tail
// start as the row gives it.
constexpr ChromaCurveForm kJc1ChromaCurve = {128, true, 0};

// The nine words of the chroma-suppress row of an ISO parameter set (0..4);
// all 0 for another set.
void readChromaSuppressRow(const StageSettings &settings, int32_t paramSet, int32_t (&row)[9]);

// The brightest of each four levels from k, for k from `from` while k + 3 <
// w: max4[k] = the largest of level[k..k+3]. Every lane set gives the
// plain loop's values.
void brightestOfFours(const int32_t *level, int32_t *max4, int32_t from, int32_t w, KvLaneSet set);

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
    [[nodiscard]] Status Process(int32_t first, int32_t last) override;

    // The gain curve, 128 = 1.0; null until it has been built.
    const int32_t *gainTable() const { return table_; }

private:
    [[nodiscard]] Status BuildGainTable();

    int16_t cbGain_ = 128;
    int16_t crGain_ = 128;
    ChromaSuppressFields fields_;
    int32_t paramSet_ = 0;
    int32_t *table_ = nullptr;
    Status buildStatus_;        // a failed build, answered again without retrying
    int32_t *levels_ = nullptr; // one line of luminance levels, made on the first Process
};

} // namespace kv::img::jc1

#endif
