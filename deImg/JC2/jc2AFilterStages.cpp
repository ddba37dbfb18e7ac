#include "JC2/jc2AFilterStages.h"

#include "JC2/jc2DirectionWeights.h"

namespace kv::img::older {
template class HorLpfOf<CTenPlaneComponent>;
} // namespace kv::img::older

namespace kv::img::jc2 {

namespace {

// Where the stages' settings lie in their slices (bytes).
constexpr uint32_t kInterpLpfCodeByte = 22; // filter-level values
constexpr uint32_t kVerLpfCodeByte = 24;
constexpr uint32_t kVerLpf2CodeByte = 26;
constexpr uint32_t kWeightShiftByte = 4; // interpolation values
constexpr uint32_t kWeightStartByte = 6;
constexpr uint32_t kScalingModeByte = 8;

constexpr older::VerticalKernel kKernel58 = {58, 0, 2, 8, 12};

// The Hokan LPF's taps {t2, t0, t1, shift 2} as the shared kernel takes
// them (centre, far, near, shift).
constexpr int32_t kInterpCode817 = 817;
constexpr older::InterpLpfTaps kInterpTaps = {8, 0, 4, 2};
constexpr older::InterpLpfTaps kInterpTaps817 = {6, 1, 4, 2};
// The notch low-pass: centre weight 2, side weight 1.
constexpr older::InterpLpfTaps kNotchTaps = {2, 0, 1, 0};

// The body's direction measure: |VHDiff| scaled by the brightness of the
// circuit's smoothed green at the site.
struct BrightnessDirection {
    CComponent &circuit;
    int32_t mode;
    const int32_t *green = nullptr;

    int32_t width() const { return circuit.width(); }
    Status line(int32_t y) {
        green = circuit.LinePointer(y, 4);
        return green != nullptr ? status::Ok : status::MissingInput;
    }
    int64_t operator()(int32_t x, int64_t magnitude) const {
        return scaledDirection(magnitude, green[x], mode);
    }
};

} // namespace

const older::VerticalKernel *verticalKernel(int32_t code) {
    return code == kKernel58.code ? &kKernel58 : older::verticalKernel(code);
}

CVerLpfComp::CVerLpfComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                         const StageSettings &settings)
    : CVerLpfComp(name, width, height, sampleSize, settings, kKindVerLpf, kVerLpfCodeByte) {}

CVerLpfComp::CVerLpfComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                         const StageSettings &settings, int32_t kind, uint32_t codeByte)
    : CComponent(name, 7, width, height, sampleSize, 1), settings_(settings), codeByte_(codeByte) {
    kind_ = kind;
}

Status CVerLpfComp::Process(int32_t first, int32_t last) {
    const older::VerticalKernel *k = verticalKernel(settings_.filterLevelValues.at(codeByte_));
    if (k == nullptr) return status::BadArgument;
    return older::verticalLpfLines(*this, *k, first, last);
}

CVerLpf2Comp::CVerLpf2Comp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                           const StageSettings &settings)
    : CVerLpfComp(name, width, height, sampleSize, settings, kKindVerLpf2, kVerLpf2CodeByte) {}

CAFilterInterpLpfComp::CAFilterInterpLpfComp(const char *name, int32_t width, int32_t height,
                                             int32_t sampleSize, const StageSettings &settings)
    : CComponent(name, 1, width, height, sampleSize, 1), settings_(settings) {
    kind_ = kKindAFilterInterpLpf;
}

Status CAFilterInterpLpfComp::Process(int32_t first, int32_t last) {
    const int32_t code = settings_.filterLevelValues.at(kInterpLpfCodeByte);
    const older::InterpLpfTaps *taps = code == kInterpCode817            ? &kInterpTaps817
                                       : older::interpLpfCodeKnown(code) ? &kInterpTaps
                                                                         : nullptr;
    if (taps == nullptr) return status::BadArgument;
    return older::whiteBalanceLpfLines(*this, *taps, first, last);
}

CHorNotchLpfComp::CHorNotchLpfComp(const char *name, int32_t width, int32_t height,
                                   int32_t sampleSize)
    : CComponent(name, 1, width, height, sampleSize, 1) {
    kind_ = kKindHNotchLpf;
}

Status CHorNotchLpfComp::Process(int32_t first, int32_t last) {
    return older::whiteBalanceLpfLines(*this, kNotchTaps, first, last);
}

CAFilterBodyComp::CAFilterBodyComp(const char *name, int32_t width, int32_t height,
                                   int32_t sampleSize, const StageSettings &settings)
    : CComponent(name, 1, width, height, sampleSize, 1), settings_(settings) {
    kind_ = kKindAFilterBody;
}

Status CAFilterBodyComp::Process(int32_t first, int32_t last) {
    static constexpr int32_t kKinds[5] = {kKindInterpCircuit, kKindHorLpf, kKindVHDiff,
                                          kKindAFilterInterpLpf, kKindVerLpf2};
    CComponent *byKind[5];
    const Status inputs = older::bodyInputsByKind(*this, kKinds, byKind);
    if (inputs != status::Ok) return inputs;
    if (input(5) != nullptr) return status::BadArgument; // exactly five
    if (!weightsBuilt_) {
        buildDirectionWeights(weights_, settings_.interpValues.at(kWeightShiftByte),
                              settings_.interpValues.at(kWeightStartByte));
        weightsBuilt_ = true;
    }
    BrightnessDirection direction{*byKind[0], settings_.interpValues.at(kScalingModeByte)};
    return older::aFilterBodyLines(*this, *byKind[1], *byKind[2], *byKind[4], *byKind[3], weights_,
                                   first, last, direction);
}

} // namespace kv::img::jc2
