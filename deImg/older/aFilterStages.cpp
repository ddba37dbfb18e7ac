#include "older/aFilterStages.h"

#include "support/fixedWidth.h"

namespace kv::img::older {

namespace {

// The seven-tap vertical kernels [k0 k1 k2 k3 k2 k1 k0]; each half sums to
// 16.
struct VerticalKernel {
    int32_t code, k0, k1, k2, k3;
};
constexpr VerticalKernel kVerticalKernels[] = {
    {8, 1, -2, 7, 20},  {9, 2, -2, 6, 20},  {10, 1, -4, 7, 24}, {15, 2, -5, 6, 26},
    {24, 0, -2, 8, 20}, {26, 0, -4, 8, 24}, {28, 0, 0, 8, 16},
};
constexpr int32_t kInterpLpfCodes[] = {24, 33, 42, 55, 98, 111, 116, 125, 128};
constexpr int32_t kInterpC0 = 1, kInterpC1 = 2; // every code carries {1, 2, 1}

// A green site: odd columns of even lines, even columns of odd lines.
bool greenSite(int32_t line, int32_t x) { return oddLine(line) != ((x & 1) != 0); }

} // namespace

CVerLpfComp::CVerLpfComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                         const StageSettings &settings)
    : CSettingsStage(name, 7, width, height, sampleSize, 1, kKindVerLpf, settings) {}

int32_t CVerLpfComp::Process(int32_t first, int32_t last) {
    const LevelRowSettings *row = nullptr;
    const int32_t level = levelSettings(&row);
    if (level != status::Ok) return level;
    const int32_t code = row->verticalCode;
    const VerticalKernel *k = nullptr;
    for (const VerticalKernel &candidate : kVerticalKernels) {
        if (candidate.code == code) k = &candidate;
    }
    if (k == nullptr) return status::BadArgument;
    CComponent *in = inputs_[0];
    if (in == nullptr) return status::MissingInput;
    const int32_t w = width_ < in->width() ? width_ : in->width();
    for (int32_t y = first; y <= last; ++y) {
        const int32_t *l[7];
        for (int32_t i = 0; i < 7; ++i) {
            l[i] = in->LinePointer(y + i - 3, 0);
            if (l[i] == nullptr) return status::MissingInput;
        }
        int32_t *out = LinePointer(y, 0);
        if (out == nullptr) return status::MissingInput;
        // Green sites take the same-colour lines two away, R and B sites
        // the green lines one and three away.
        const int32_t firstGreen = oddLine(currentLine_ + y) ? 0 : 1;
        for (int32_t x = firstGreen; x < w; x += 2) {
            const int64_t v = k->k3 * int64_t(l[3][x]) + k->k1 * (int64_t(l[1][x]) + l[5][x]);
            out[x] = kvWrapDiv32(v, 4);
        }
        for (int32_t x = 1 - firstGreen; x < w; x += 2) {
            const int64_t v =
                k->k2 * (int64_t(l[2][x]) + l[4][x]) + k->k0 * (int64_t(l[0][x]) + l[6][x]);
            out[x] = kvWrapDiv32(v, 4);
        }
    }
    return status::Ok;
}

CHorLpfComp::CHorLpfComp(const char *name, int32_t tapCount, int32_t width, int32_t height,
                         int32_t sampleSize, int32_t planeCount)
    : CComponent(name, 1, width, height, sampleSize, planeCount), tapCount_(tapCount) {
    kind_ = kKindHorLpf;
}

int32_t CHorLpfComp::SetKernel(const int32_t *taps, int32_t divisor) {
    if (divisor == 0 || taps == nullptr) return status::BadArgument;
    const int32_t n = tapCount_ < 0 ? 0 : tapCount_ > kMaxTaps ? kMaxTaps : tapCount_;
    for (int32_t i = 0; i < n; ++i) taps_[i] = taps[i];
    divisor_ = divisor;
    customKernel_ = true;
    return status::Ok;
}

int32_t CHorLpfComp::Process(int32_t first, int32_t last) {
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
    CComponent *in = inputs_[0];
    if (in == nullptr) return status::MissingInput;
    const int32_t w = width_ < in->width() ? width_ : in->width();
    for (int32_t y = first; y <= last; ++y) {
        const int32_t *s = in->LinePointer(y, 0);
        int32_t *out = LinePointer(y, 0);
        if (s == nullptr || out == nullptr) return status::MissingInput;
        // The h samples at each end have no full neighbourhood; on a line
        // narrower than the kernel that is every sample.
        for (int32_t x = 0; x < w; ++x) {
            if (x < h || x >= w - h) out[x] = kvWrap32(f * s[x]);
        }
        for (int32_t x = h; x < w - h; ++x) {
            int64_t v = 0;
            for (int32_t i = 0; i < tapCount_; ++i) v += taps[i] * int64_t(s[x - h + i]);
            out[x] = q == 1 ? kvWrap32(v) : kvWrapDiv32(v, int32_t(q));
        }
    }
    return status::Ok;
}

CAFilterInterpLpfComp::CAFilterInterpLpfComp(const char *name, int32_t width, int32_t height,
                                             int32_t sampleSize, const StageSettings &settings)
    : CSettingsStage(name, 1, width, height, sampleSize, 1, kKindAFilterInterpLpf, settings) {}

int32_t CAFilterInterpLpfComp::Process(int32_t first, int32_t last) {
    const LevelRowSettings *row = nullptr;
    const int32_t level = levelSettings(&row);
    if (level != status::Ok) return level;
    const int32_t code = row->interpLpfCode;
    bool known = false;
    for (int32_t candidate : kInterpLpfCodes) known = known || candidate == code;
    if (!known) return status::BadArgument;
    CComponent *in = inputs_[0];
    if (in == nullptr || in->kind() != kKindWhiteBalance) return status::BadArgument;
    const int32_t w = width_ < in->width() ? width_ : in->width();
    for (int32_t y = first; y <= last; ++y) {
        const int32_t *s = in->LinePointer(y, 0);
        int32_t *out = LinePointer(y, 0);
        if (s == nullptr || out == nullptr) return status::MissingInput;
        const int32_t line = currentLine_ + y;
        for (int32_t x = 0; x < w; ++x) {
            int64_t v;
            if (greenSite(line, x))
                v = kInterpC1 * int64_t(s[x]);
            else if (x > 0 && x + 1 < w)
                v = kInterpC0 * (int64_t(s[x - 1]) + s[x + 1]);
            else if (w == 1) // an R or B site without neighbours
                v = 0;
            else // an edge site takes twice its one neighbour
                v = 2 * kInterpC0 * int64_t(s[x == 0 ? 1 : x - 1]);
            out[x] = kvWrap32(v);
        }
    }
    return status::Ok;
}

CAFilterBodyComp::CAFilterBodyComp(const char *name, int32_t width, int32_t height,
                                   int32_t sampleSize, const StageSettings &settings)
    : CSettingsStage(name, 1, width, height, sampleSize, 1, kKindAFilterBody, settings) {}

// The ramp rises from 0 at the start b to 32 in steps of c / 8 (c = 256 >>
// s). A shift above 8 leaves no step and is refused; a start of 256 or more
// leaves every entry 0.
int32_t CAFilterBodyComp::BuildWeightTable() {
    const LevelRowSettings *row = nullptr;
    const int32_t level = levelSettings(&row);
    if (level != status::Ok) return level;
    const int32_t shift = row->weightShift, start = row->weightStart;
    const uint32_t s = uint16_t(shift);
    const int64_t b = uint16_t(start);
    if (s > 8) return status::BadArgument;
    const int64_t c = 256 >> s;
    const int64_t e = ((b * c / 8 + 32) * 8) / c;
    for (int64_t j = 0; j < 256; ++j) {
        weights_[j] = uint8_t(j < b ? 0 : j < e ? ((j - b) * c) / 8 : 32);
    }
    weightsBuilt_ = true;
    return status::Ok;
}

int32_t CAFilterBodyComp::Process(int32_t first, int32_t last) {
    CComponent *byKind[4] = {};
    static constexpr int32_t kKinds[4] = {kKindHorLpf, kKindVHDiff, kKindVerLpf,
                                          kKindAFilterInterpLpf};
    for (int32_t slot = 0; slot < 4; ++slot) {
        CComponent *in = inputs_[slot];
        if (in == nullptr) return status::BadArgument;
        int32_t k = 0;
        while (k < 4 && kKinds[k] != in->kind()) ++k;
        if (k == 4 || byKind[k] != nullptr) return status::BadArgument;
        byKind[k] = in;
    }
    if (!weightsBuilt_) {
        const int32_t built = BuildWeightTable();
        if (built != status::Ok) return built;
    }
    int32_t w = width_;
    for (const CComponent *in : byKind) w = in->width() < w ? in->width() : w;
    for (int32_t y = first; y <= last; ++y) {
        const int32_t *hor = byKind[0]->LinePointer(y, 0);
        const int32_t *diff = byKind[1]->LinePointer(y, 0);
        const int32_t *ver = byKind[2]->LinePointer(y, 0);
        const int32_t *interp = byKind[3]->LinePointer(y, 0);
        int32_t *out = LinePointer(y, 0);
        if (!hor || !diff || !ver || !interp || !out) return status::MissingInput;
        for (int32_t x = 0; x < w; ++x) {
            const int64_t d = diff[x];
            const int64_t m = d < 0 ? -d : d;
            const int64_t weight = m > 255 ? 32 : weights_[m];
            const int64_t detail =
                d < 0 ? 4 * int64_t(ver[x]) - hor[x] : 8 * int64_t(interp[x]) - hor[x];
            out[x] = kvWrapDiv32(detail * weight, 32);
        }
    }
    return status::Ok;
}

} // namespace kv::img::older
