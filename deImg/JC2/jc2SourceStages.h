// The first two stages of the JC2 graph: the older engines' source reader
// on JC2's components, and JC2's white balance, which differs from JC1's in
// its exposure curve only:
// - SetExposure(e) makes the curve (e in tenths of a stop, -20..20): entry
//   i = i x 2^(e x 0.1) truncated, the factor in double precision and the
//   entries not limited to 4095; e = 0 makes none;
// - the clip level is always 4095, and Process makes no range test of
//   EXPOSURE;
// - per sample: v = its curve entry when there is a curve (an index above
//   4095 takes entry 4095), out = min(v x gain / 1024 + 128, 4095), gains
//   (R, G1) on even lines and (G2, B) on odd ones, as the settings' white
//   balance gives them.
#ifndef KV_IMG_JC2_SOURCE_STAGES_H
#define KV_IMG_JC2_SOURCE_STAGES_H

#include "JC2/jc2Component.h"
#include "JC2/jc2StageSettings.h"
#include "older/sourceStages.h"

namespace kv::img::older {
extern template class SourceStreamReaderOf<CTenPlaneComponent>;
} // namespace kv::img::older

namespace kv::img::jc2 {

using CSourceStreamReaderComp = older::SourceStreamReaderOf<CComponent>;

class CWhiteBalanceComp : public CComponent {
public:
    CWhiteBalanceComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                      const StageSettings &settings);
    ~CWhiteBalanceComp() override;

    // The exposure curve of e: BadArgument outside -20..20 (nothing
    // changes); for 0 no curve; otherwise a new curve in place of any
    // earlier one. NoMemory when its block cannot be had: the stage then
    // has no curve and answers NoMemory to every Process, so the develop
    // never runs without the exposure it asked for.
    [[nodiscard]] Status SetExposure(int32_t e);
    // BadArgument when the white balance is not valid, MissingInput without
    // the source reader as input 0, NoMemory after a failed SetExposure.
    [[nodiscard]] Status Process(int32_t first, int32_t last) override;

    // The 4096 curve entries; null without a curve.
    const int32_t *exposureTable() const { return table_; }

protected:
    // The block of a new curve (4096 entries); null when memory runs out.
    virtual int32_t *allocateTable();

private:
    const StageSettings &settings_;
    int32_t *table_ = nullptr;
    bool exposureFailed_ = false;
};

} // namespace kv::img::jc2

#endif
