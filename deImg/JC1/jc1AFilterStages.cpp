/*
 * Runs three filter stages of one branch over lines first to last: a vertical low-pass, an
 * interpolating low-pass and the body that blends their results. The two low-passes read their
 * level row, refuse an unknown code and hand the lines to loops shared with the older engines. The
 * body finds its four inputs by kind and builds its weight table on the first Process call, after
 * which the table is kept for the life of the stage.
 */
#include "JC1/jc1AFilterStages.h"

namespace kv::img::older {
// Pairs with the extern template in the header, which stops other units from instantiating the
// class; without this line its members would have no definition to link to.
template class HorLpfOf<jc1::CComponent>;
} // namespace kv::img::older

namespace kv::img::jc1 {

using older::fillWeightRamp;
using older::interpLpfCodeKnown;
using older::InterpLpfTaps;
using older::VerticalKernel;
using older::verticalKernel;

namespace {

// Every code carries {1, 2, 1}: c1 s[x] at green sites, c0 (s[x-1] +
// s[x+1]) at R and B sites.
constexpr InterpLpfTaps kInterpLpfTaps = {2, 0, 1, 0};

// The JC1 body's direction measure: |VHDiff| as it is.
struct PlainDirection {
    static constexpr bool kPlainMagnitude = true;
    // Sets no width limit of its own, and line has nothing to prepare.
    int32_t width() const { return INT32_MAX; }
    Status line(int32_t) const { return status::Ok; }
    int64_t operator()(int32_t, int64_t magnitude) const { return magnitude; }
};

} // namespace

CVerLpfComp::CVerLpfComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                         const StageSettings &settings)
    : CSettingsStage(name, 7, width, height, sampleSize, 1, kKindVerLpf, settings) {}

Status CVerLpfComp::Process(int32_t first, int32_t last) {
    const LevelRowSettings *row = nullptr;
    const Status level = levelSettings(&row);
    if (level != status::Ok) return level;
    const VerticalKernel *k = verticalKernel(row->verticalCode);
    if (k == nullptr) return status::BadArgument;
    return verticalLpfLines(*this, *k, first, last);
}

CAFilterInterpLpfComp::CAFilterInterpLpfComp(const char *name, int32_t width, int32_t height,
                                             int32_t sampleSize, const StageSettings &settings)
    : CSettingsStage(name, 1, width, height, sampleSize, 1, kKindAFilterInterpLpf, settings) {}

Status CAFilterInterpLpfComp::Process(int32_t first, int32_t last) {
    const LevelRowSettings *row = nullptr;
    const Status level = levelSettings(&row);
    if (level != status::Ok) return level;
    // The code is checked but selects nothing, as the taps are the same for each known code.
    if (!interpLpfCodeKnown(row->interpLpfCode)) return status::BadArgument;
    return whiteBalanceLpfLines(*this, kInterpLpfTaps, first, last);
}

CAFilterBodyComp::CAFilterBodyComp(const char *name, int32_t width, int32_t height,
                                   int32_t sampleSize, const StageSettings &settings)
    : CSettingsStage(name, 1, width, height, sampleSize, 1, kKindAFilterBody, settings) {}

// The ramp rises from 0 at the start b to 32 in steps of c / 8 (c = 256 >>
// s). A shift above 8 leaves no step and is refused; a start of 256 or more
// leaves every entry 0.
Status CAFilterBodyComp::BuildWeightTable() {
    const LevelRowSettings *row = nullptr;
    const Status level = levelSettings(&row);
    if (level != status::Ok) return level;
    // Read as unsigned, a shift of -1 becomes 65535 and fails the same test. A shift of 3 gives c
    // = 32, so the ramp climbs by 4 per entry and is full after 8.
    const uint32_t s = uint16_t(row->weightShift);
    if (s > 8) return status::BadArgument;
    fillWeightRamp(weights_, 256 >> s, uint16_t(row->weightStart));
    weightsBuilt_ = true;
    return status::Ok;
}

Status CAFilterBodyComp::Process(int32_t first, int32_t last) {
    // The order fixes the byKind indices and must match the arguments of aFilterBodyLines below.
    static constexpr int32_t kKinds[4] = {kKindHorLpf, kKindVHDiff, kKindVerLpf,
                                          kKindAFilterInterpLpf};
    CComponent *byKind[4];
    const Status inputs = bodyInputsByKind(*this, kKinds, byKind);
    if (inputs != status::Ok) return inputs;
    // A failed build leaves the flag unset, so the next call tries again and weightTable() stays
    // null.
    if (!weightsBuilt_) {
        const Status built = BuildWeightTable();
        if (built != status::Ok) return built;
    }
    PlainDirection direction;
    return aFilterBodyLines(*this, *byKind[0], *byKind[1], *byKind[2], *byKind[3], weights_, first,
                            last, direction);
}

} // namespace kv::img::jc1
