// The A-Filter kernels and line loops of the older engines, a green-based
// detail signal from the white-balanced mosaic: the vertical low-pass with
// the built-in seven-tap kernels, the horizontal low-pass (HorLpfOf, one
// template over the framework's build), the interpolation low-pass along
// the line, and the body that takes, site by site, the vertical detail
// (4V - H) where the image changes less vertically (VHDiff < 0) and the
// horizontal detail (8A - H) otherwise, faded in by a ramp of the
// direction measure. Each engine's stages (JC1/jc1AFilterStages.h,
// JC2/jc2AFilterStages.h) bring their codes, coefficients, inputs and
// direction measure.
#ifndef KV_IMG_OLDER_A_FILTER_STAGES_H
#define KV_IMG_OLDER_A_FILTER_STAGES_H

#include "older/componentFramework.h"
#include "older/stageHelpers.h"
#include "older/stageKinds.h"
#include "support/cpuFeatures.h"
#include "support/fixedWidth.h"

#include <cstddef>
#include <initializer_list>
#include <type_traits>

namespace kv::img::older {

// A seven-tap vertical kernel [k0 k1 k2 k3 k2 k1 k0]; each half sums to 16.
struct VerticalKernel {
    int32_t code, k0, k1, k2, k3;
};
// The built-in kernel of a code; null for a code without one.
const VerticalKernel *verticalKernel(int32_t code);

// Whether an interpolation low-pass code is one of the built-in ones.
bool interpLpfCodeKnown(int32_t code);

// The vertical low-pass of lines first..last of a stage from input 0:
// (k3 L(0) + k1 (L(-2) + L(2))) / 4 at green sites, (k2 (L(-1) + L(1)) +
// k0 (L(-3) + L(3))) / 4 at R and B sites.
template <class Stage>
Status verticalLpfLines(Stage &self, const VerticalKernel &k, int32_t first, int32_t last);
// One line of it from the seven lines l[0] (three above) .. l[6] (three
// below), the green sites from column firstGreen (0 or 1) in steps of two.
// Every lane set gives the plain loop's values.
void verticalLpfLine(const int32_t *const (&l)[7], int32_t *out, int32_t w, const VerticalKernel &k,
                     int32_t firstGreen, KvLaneSet set);

// The three-tap horizontal low-pass t0 s[x-1] + t1 s[x] + t2 s[x+1] of
// columns 1..w-2, wrapped to 32 bits and divided by q toward zero (q = 1
// only wraps). The lanes divide by shifts: a set other than Plain only for
// q a positive power of two (lanesDivide), for which every lane set gives
// the plain loop's values.
void horLpf3Line(const int32_t *s, int32_t *out, int32_t w, const int32_t (&taps)[3], int32_t q,
                 KvLaneSet set);

// An interpolation low-pass along the line: (centre s[x] + far (s[x-2] +
// s[x+2])) >> shift at green sites, (near (s[x-1] + s[x+1])) >> shift at R
// and B sites, with the line-end rule of neighbourPair; each sum is kept to
// 32 bits before the arithmetic shift.
struct InterpLpfTaps {
    int32_t centre, far, near, shift;
};
// Columns 2..w-3 of one line of it, the green sites those of firstGreen's
// parity. Every lane set gives the plain loop's values.
void interpLpfInterior(const int32_t *s, int32_t *out, int32_t w, const InterpLpfTaps &taps,
                       int32_t firstGreen, KvLaneSet set);
template <class Stage, class Input>
Status interpLpfLines(Stage &self, Input &in, const InterpLpfTaps &taps, int32_t first,
                      int32_t last);
// interpLpfLines of input 0, which must be the white balance (kind 30;
// BadArgument otherwise).
template <class Stage>
Status whiteBalanceLpfLines(Stage &self, const InterpLpfTaps &taps, int32_t first, int32_t last) {
    auto *in = self.input(0);
    if (in == nullptr || in->kind() != kKindWhiteBalance) return status::BadArgument;
    return interpLpfLines(self, *in, taps, first, last);
}

// The direction weights of the A-Filter body: 0 below the start b, then
// rising by step / 8 a column to 32, and 32 from there to entry 255. A step
// of 0 never rises: every entry is 0. A start of 256 or more leaves every
// entry 0.
void fillWeightRamp(uint8_t (&weights)[256], int64_t step, int64_t start);

// The weight of a direction measure: the ramp's entry, 32 outside 0..255.
inline int32_t rampWeight(const uint8_t (&weights)[256], int64_t measure) {
    return measure < 0 || measure > 255 ? 32 : weights[measure];
}

// The inputs of an A-Filter body: exactly one of each kind in slots 0 to
// N - 1, byKind[i] the one of kinds[i]; BadArgument for an empty slot,
// another kind or a kind twice.
template <class Stage, size_t N>
Status bodyInputsByKind(const Stage &self, const int32_t (&kinds)[N],
                        typename Stage::CComponent *(&byKind)[N]);

// The A-Filter body of lines first..last: for each site with D the VHDiff
// value and m = measure(x, |D|) (measure.line(y) first, for its status;
// measure.width() bounds the columns it can measure), w = rampWeight(m);
// out = ((4V - H) w) / 32 where D < 0 and ((8A - H) w) / 32 elsewhere (the
// 32-bit rule).
// A measure whose kPlainMagnitude is true measures |D| itself; its lines
// go through aFilterBodyLine.
template <class Stage, class Input, class Measure>
Status aFilterBodyLines(Stage &self, Input &hor, Input &diff, Input &ver, Input &interp,
                        const uint8_t (&weights)[256], int32_t first, int32_t last,
                        Measure &measure);

// One A-Filter body line with |D| as the measure, from the horizontal
// low-pass h, VHDiff d, the vertical low-pass v and the interpolation
// low-pass a. Every lane set gives the plain loop's values.
void aFilterBodyLine(const int32_t *h, const int32_t *d, const int32_t *v, const int32_t *a,
                     int32_t *out, int32_t w, const uint8_t (&weights)[256], KvLaneSet set);

template <class Base> class HorLpfOf : public Base {
public:
    static constexpr int32_t kMaxTaps = 9;

    HorLpfOf(const char *name, int32_t tapCount, int32_t width, int32_t height, int32_t sampleSize,
             int32_t planeCount);
    // Sets a kernel of the tap count fixed at construction; BadArgument for
    // a divisor of 0 (the kernel stays as it was).
    [[nodiscard]] Status SetKernel(const int32_t *taps, int32_t divisor);
    // StageSetting (1) for a tap count other than 3, 5, 7 or 9.
    [[nodiscard]] Status Process(int32_t first, int32_t last) override;

private:
    int32_t tapCount_;
    int32_t divisor_ = 1;
    bool customKernel_ = false;
    int32_t taps_[kMaxTaps] = {};
};

// ---- Definitions ----

namespace afilter_detail {

template <class Measure, class = void> struct PlainMagnitude : std::false_type {};
template <class Measure>
struct PlainMagnitude<Measure, std::void_t<decltype(Measure::kPlainMagnitude)>>
    : std::bool_constant<Measure::kPlainMagnitude> {};

// A green site: odd columns of even lines, even columns of odd lines.
inline bool greenSite(int32_t line, int32_t x) { return oddLine(line) != ((x & 1) != 0); }

} // namespace afilter_detail

template <class Stage>
Status verticalLpfLines(Stage &self, const VerticalKernel &k, int32_t first, int32_t last) {
    auto *in = self.input(0);
    if (in == nullptr) return status::MissingInput;
    const int32_t w = self.width() < in->width() ? self.width() : in->width();
    for (int32_t y = first; y <= last; ++y) {
        const int32_t *l[7];
        for (int32_t i = 0; i < 7; ++i) {
            l[i] = in->LinePointer(y + i - 3, 0);
            if (l[i] == nullptr) return status::MissingInput;
        }
        int32_t *out = self.LinePointer(y, 0);
        if (out == nullptr) return status::MissingInput;
        // Green sites take the same-colour lines two away, R and B sites
        // the green lines one and three away.
        verticalLpfLine(l, out, w, k, oddLine(self.currentLine() + y) ? 0 : 1, self.laneSet());
    }
    return status::Ok;
}

template <class Stage, class Input>
Status interpLpfLines(Stage &self, Input &in, const InterpLpfTaps &taps, int32_t first,
                      int32_t last) {
    const int32_t w = self.width() < in.width() ? self.width() : in.width();
    const uint32_t shift = uint32_t(taps.shift);
    const auto green = [&taps, shift](int64_t centre, int64_t far) {
        return kvShiftRight(kvWrap32(taps.centre * centre + taps.far * far), shift);
    };
    const auto other = [&taps, shift](int64_t near) {
        return kvShiftRight(kvWrap32(taps.near * near), shift);
    };
    for (int32_t y = first; y <= last; ++y) {
        const int32_t *s = in.LinePointer(y, 0);
        int32_t *out = self.LinePointer(y, 0);
        if (s == nullptr || out == nullptr) return status::MissingInput;
        const int32_t line = self.currentLine() + y;
        // The two columns at each end, then the inside without end tests.
        const auto atEnd = [&](int32_t x) {
            out[x] = afilter_detail::greenSite(line, x) ? green(s[x], neighbourPair(s, w, x, 2))
                                                        : other(neighbourPair(s, w, x, 1));
        };
        for (int32_t x = 0; x < w && x < 2; ++x) atEnd(x);
        for (int32_t x = w - 2 > 2 ? w - 2 : 2; x < w; ++x) atEnd(x);
        interpLpfInterior(s, out, w, taps, oddLine(line) ? 2 : 3, self.laneSet());
    }
    return status::Ok;
}

template <class Stage, size_t N>
Status bodyInputsByKind(const Stage &self, const int32_t (&kinds)[N],
                        typename Stage::CComponent *(&byKind)[N]) {
    for (auto *&in : byKind) in = nullptr;
    for (size_t slot = 0; slot < N; ++slot) {
        auto *in = self.input(int32_t(slot));
        if (in == nullptr) return status::BadArgument;
        size_t k = 0;
        while (k < N && kinds[k] != in->kind()) ++k;
        if (k == N || byKind[k] != nullptr) return status::BadArgument;
        byKind[k] = in;
    }
    return status::Ok;
}

template <class Stage, class Input, class Measure>
Status aFilterBodyLines(Stage &self, Input &hor, Input &diff, Input &ver, Input &interp,
                        const uint8_t (&weights)[256], int32_t first, int32_t last,
                        Measure &measure) {
    int32_t w = self.width() < measure.width() ? self.width() : measure.width();
    for (const Input *in : {&hor, &diff, &ver, &interp}) w = in->width() < w ? in->width() : w;
    for (int32_t y = first; y <= last; ++y) {
        const int32_t *h = hor.LinePointer(y, 0);
        const int32_t *d = diff.LinePointer(y, 0);
        const int32_t *v = ver.LinePointer(y, 0);
        const int32_t *a = interp.LinePointer(y, 0);
        int32_t *out = self.LinePointer(y, 0);
        if (!h || !d || !v || !a || !out) return status::MissingInput;
        const Status measured = measure.line(y);
        if (measured != status::Ok) return measured;
        if constexpr (afilter_detail::PlainMagnitude<Measure>::value) {
            aFilterBodyLine(h, d, v, a, out, w, weights, self.laneSet());
            continue;
        }
        for (int32_t x = 0; x < w; ++x) {
            const int64_t dx = d[x];
            const int64_t m = measure(x, dx < 0 ? -dx : dx);
            const int64_t weight = rampWeight(weights, m);
            const int64_t detail = dx < 0 ? 4 * int64_t(v[x]) - h[x] : 8 * int64_t(a[x]) - h[x];
            out[x] = kvWrapDiv32(detail * weight, 32);
        }
    }
    return status::Ok;
}

template <class Base>
HorLpfOf<Base>::HorLpfOf(const char *name, int32_t tapCount, int32_t width, int32_t height,
                         int32_t sampleSize, int32_t planeCount)
    : Base(name, 1, width, height, sampleSize, planeCount), tapCount_(tapCount) {
    this->kind_ = kKindHorLpf;
}

template <class Base> Status HorLpfOf<Base>::SetKernel(const int32_t *taps, int32_t divisor) {
    if (divisor == 0 || taps == nullptr) return status::BadArgument;
    const int32_t n = tapCount_ < 0 ? 0 : tapCount_ > kMaxTaps ? kMaxTaps : tapCount_;
    for (int32_t i = 0; i < n; ++i) taps_[i] = taps[i];
    divisor_ = divisor;
    customKernel_ = true;
    return status::Ok;
}

template <class Base> Status HorLpfOf<Base>::Process(int32_t first, int32_t last) {
    static constexpr int32_t kDefaults[4][kMaxTaps + 1] = {
        // divisor, taps
        {4, 1, 2, 1},
        {8, 1, 2, 2, 2, 1},
        {16, 1, 2, 3, 4, 3, 2, 1},
        {25, 1, 2, 3, 4, 5, 4, 3, 2, 1},
    };
    if (tapCount_ != 3 && tapCount_ != 5 && tapCount_ != 7 && tapCount_ != 9)
        return status::StageSetting;
    const int32_t *taps = taps_;
    int64_t q = divisor_;
    if (!customKernel_) {
        const int32_t *d = kDefaults[(tapCount_ - 3) / 2];
        q = d[0];
        taps = d + 1;
    }
    if (q == 0) return status::BadArgument;
    const int32_t h = (tapCount_ - 1) / 2;
    int64_t sum = 0;
    for (int32_t i = 0; i < tapCount_; ++i) sum += taps[i];
    const int64_t f = kvWrapDiv32(sum, int32_t(q));
    // The three-tap lanes divide by shifts.
    const KvLaneSet threeTapLanes = lanesDivide(q) ? this->laneSet() : KvLaneSet::Plain;
    auto *in = this->input(0);
    if (in == nullptr) return status::MissingInput;
    const int32_t width = this->width();
    const int32_t w = width < in->width() ? width : in->width();
    for (int32_t y = first; y <= last; ++y) {
        const int32_t *s = in->LinePointer(y, 0);
        int32_t *out = this->LinePointer(y, 0);
        if (s == nullptr || out == nullptr) return status::MissingInput;
        // The h samples at each end have no full neighbourhood; on a line
        // narrower than the kernel that is every sample.
        for (int32_t x = 0; x < w && x < h; ++x) out[x] = kvWrap32(f * s[x]);
        for (int32_t x = w - h > h ? w - h : h; x < w; ++x) out[x] = kvWrap32(f * s[x]);
        if (tapCount_ == 3) { // the graphs' kernel, without the general loop
            horLpf3Line(s, out, w, {taps[0], taps[1], taps[2]}, int32_t(q), threeTapLanes);
            continue;
        }
        for (int32_t x = h; x < w - h; ++x) {
            int64_t v = 0;
            for (int32_t i = 0; i < tapCount_; ++i) v += taps[i] * int64_t(s[x - h + i]);
            out[x] = q == 1 ? kvWrap32(v) : kvWrapDiv32(v, int32_t(q));
        }
    }
    return status::Ok;
}

} // namespace kv::img::older

#endif
