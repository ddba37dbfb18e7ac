/*
 * Runs the low-pass filters of the A-Filter branch and the body that merges their results into one
 * weighted detail line. The vertical, interpolation and notch filters choose a kernel or taps, by
 * a settings code or fixed, and hand the lines to shared routines of the older engine. The body
 * finds its five inputs by kind, builds its direction weights once, then works line by line, in
 * lanes or column by column with the same results. Settings are held by reference, so they must
 * outlive the stages.
 */
#include "JC2/jc2AFilterStages.h"

#include "JC2/jc2DirectionWeights.h"
#include "support/laneKernels.h"

#include <algorithm>

namespace kv::img::older {
// The header declares this instantiation extern, so files that include it rely on this one
// definition when linking.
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

// The code, then the taps from the outermost row to the centre; over the seven rows they sum to 2
// * (0 + 2 + 8) + 12 = 32.
constexpr older::VerticalKernel kKernel58 = {58, 0, 2, 8, 12};

// The Hokan LPF's taps {t2, t0, t1, shift 2} as the shared kernel takes
// them (centre, far, near, shift).
constexpr int32_t kInterpCode817 = 817;
constexpr older::InterpLpfTaps kInterpTaps = {8, 0, 4, 2};
// Both tap sets give every site the same gain on a flat colour: 8, or 6 + 2 * 1, at green and 2 *
// 4 elsewhere, each 8 >> 2 = 2.
constexpr older::InterpLpfTaps kInterpTaps817 = {6, 1, 4, 2};
// The notch low-pass: centre weight 2, side weight 1.
constexpr older::InterpLpfTaps kNotchTaps = {2, 0, 1, 0};

// One column of the body: the direction weight of |D| scaled by the
// brightness of the smoothed green, then the vertical or horizontal detail.
inline int32_t bodyColumn(int32_t x, const AFilterBodyRows &l, const uint8_t (&weights)[256],
                          int32_t mode) {
    // Widened to 64 bits so that negating -2^31 and the products below cannot overflow before the
    // final wrap.
    const int64_t d = l.diff[x];
    const int64_t weight =
        older::rampWeight(weights, scaledDirection(d < 0 ? -d : d, l.green[x], mode));
    // The sign of the difference picks the direction. With V = 10, H = 8 and weight 16, a negative
    // difference gives (40 - 8) * 16 / 32 = 16.
    const int64_t detail =
        d < 0 ? 4 * int64_t(l.ver[x]) - l.hor[x] : 8 * int64_t(l.interp[x]) - l.hor[x];
    return kvWrapDiv32(detail * weight, 32);
}

// The body of columns x.. In the lanes |D| of -2^31 is 2^31 on unsigned
// lanes, and the scaled measures wrap to 32 bits as the plain ones do; a
// measure outside 0..255 (unsigned) weighs 32, one within it the ramp's
// weight.
struct AFilterBody {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, int32_t w, const AFilterBodyRows &l,
                                         const BodyWeights &weights, int32_t mode) {
        using namespace kv::lanes;
        using V = LaneVector<N>;
        using U = ULaneVector<N>;
        const DirectionRamp &r = weights.rule;
        const V start = splat<N>(r.start), end = splat<N>(r.end), step = splat<N>(r.step),
                full = splat<N>(32);
        for (; x + N <= w; x += N) {
            const V d = load<N>(l.diff + x);
            // Absolute value by the sign mask: for -5 the mask is -1, the xor gives 4 and
            // subtracting the mask gives 5.
            const V magnitude = (d ^ (d >> 31)) - (d >> 31);
            V m = magnitude;
            // Mode 1 leaves the magnitude unscaled; other modes shrink it as the green gets
            // brighter.
            if (mode != 1) {
                const V k = clampLanes<N>(load<N>(l.green + x) >> 8, 0, 64);
                const V dark = V(U(magnitude) >> 1);
                // The three pieces meet at their borders. At k = 16 this is 128/256, the dark
                // half; at k = 32 both this and the bright piece give a quarter, so 400 becomes
                // 100. At k = 64 the factor is down to an eighth.
                const V middle = mulWrap<N>(magnitude, splat<N>(192) - (k << 2)) >> 8;
                const V bright = mulWrap<N>(magnitude, splat<N>(192) - (k << 1)) >> 9;
                m = select<N>(k <= splat<N>(16), dark,
                              select<N>(k <= splat<N>(32), middle, bright));
            }
            const V ramp =
                weights.ruled
                    ? select<N>(
                          m < start, splat<N>(0),
                          select<N>(m < end, mulWrap<N>(subWrap<N>(m, start), step) >> 3, full))
                    : lookUp<N>(weights.table, m & splat<N>(255));
            // The unsigned compare catches measures that wrapped negative as well as those above
            // 255. A measure of 300 reads table entry 44 through the mask, which only keeps the
            // read in bounds; the result is replaced by 32 here.
            const V weight = select<N>(V(U(m) > 255u), full, ramp);
            const V hor = load<N>(l.hor + x);
            const V vertical = subWrap<N>(mulWrap<N>(load<N>(l.ver + x), splat<N>(4)), hor);
            const V horizontal = subWrap<N>(mulWrap<N>(load<N>(l.interp + x), splat<N>(8)), hor);
            const V detail = select<N>(d < splat<N>(0), vertical, horizontal);
            // This must truncate toward zero like the plain division: -40 / 32 is -1, where a bare
            // arithmetic shift would give -2.
            store<N>(l.out + x, divPow2<N>(mulWrap<N>(detail, weight), 5));
        }
        return x;
    }
#endif
    static void plain(int32_t x, int32_t w, const AFilterBodyRows &rows, const BodyWeights &weights,
                      int32_t mode) {
        // The plain loop reads the table even when a rule exists, so rule and table must agree on
        // every entry.
        for (; x < w; ++x) rows.out[x] = bodyColumn(x, rows, weights.table, mode);
    }
};

} // namespace

const older::VerticalKernel *verticalKernel(int32_t code) {
    return code == kKernel58.code ? &kKernel58 : older::verticalKernel(code);
}

CVerLpfComp::CVerLpfComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                         const StageSettings &settings)
    : CVerLpfComp(name, width, height, sampleSize, settings, kKindVerLpf, kVerLpfCodeByte) {}

// Both vertical stages share Process; they differ only in the kind, by which the body recognises
// its inputs, and in the byte their code is read from.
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
    // Code 817 is tested first; all other known codes share one set of taps.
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

BodyWeights bodyWeights(int16_t shiftWord, int16_t startWord) {
    BodyWeights weights;
    buildDirectionWeights(weights.table, shiftWord, startWord);
    // Must follow the table build, since the rule is derived from the finished table.
    weights.ruled = directionRampOf(weights.table, shiftWord, startWord, weights.rule);
    return weights;
}

void AFilterBodyLine(int32_t w, const AFilterBodyRows &rows, const BodyWeights &weights,
                     int32_t mode, KvLaneSet set) {
    kv::lanes::run<AFilterBody>(set, 0, w, rows, weights, mode);
}

CAFilterBodyComp::CAFilterBodyComp(const char *name, int32_t width, int32_t height,
                                   int32_t sampleSize, const StageSettings &settings)
    : CComponent(name, 1, width, height, sampleSize, 1), settings_(settings) {
    kind_ = kKindAFilterBody;
}

Status CAFilterBodyComp::Process(int32_t first, int32_t last) {
    // This order fixes the indexes of byKind, so the references taken from it below must change
    // along with it.
    static constexpr int32_t kKinds[5] = {kKindInterpCircuit, kKindHorLpf, kKindVHDiff,
                                          kKindAFilterInterpLpf, kKindVerLpf2};
    CComponent *byKind[5];
    const Status inputs = older::bodyInputsByKind(*this, kKinds, byKind);
    if (inputs != status::Ok) return inputs;
    if (input(5) != nullptr) return status::BadArgument; // exactly five
    // Shift and start words are read only on the first successful pass to here; the scaling mode
    // below is read again on each call.
    if (!weightsBuilt_) {
        weights_ = bodyWeights(settings_.interpValues.at(kWeightShiftByte),
                               settings_.interpValues.at(kWeightStartByte));
        weightsBuilt_ = true;
    }
    // The shared body's lines with JC2's measure, a line at a time.
    CComponent &circuit = *byKind[0], &hor = *byKind[1], &diff = *byKind[2];
    CComponent &interp = *byKind[3], &ver = *byKind[4];
    int32_t w = width_;
    // The narrowest component sets the width, so no input line is read past its end.
    for (const CComponent *in : {&circuit, &hor, &diff, &ver, &interp})
        w = std::min(w, in->width());
    const int32_t mode = settings_.interpValues.at(kScalingModeByte);
    for (int32_t y = first; y <= last; ++y) {
        const AFilterBodyRows rows = {hor.LinePointer(y, 0),     diff.LinePointer(y, 0),
                                      ver.LinePointer(y, 0),     interp.LinePointer(y, 0),
                                      circuit.LinePointer(y, 4), LinePointer(y, 0)};
        // Lines already finished stay written when a later one is missing.
        if (!rows.hor || !rows.diff || !rows.ver || !rows.interp || !rows.green || !rows.out)
            return status::MissingInput;
        AFilterBodyLine(w, rows, weights_, mode, laneSet());
    }
    return status::Ok;
}

} // namespace kv::img::jc2
