// The engine core's aperture-correction stages (the five signal stages, the
// luminance gain and the gain stage) producing lines of a 20-megapixel
// image's width from inputs that cost next to nothing, beside a plain
// separable 7 x 7 low-pass over the same number of samples as a yardstick of
// one filter pass. Both report the time per output sample.
#include "core/apcNodes.h"
#include "core/developContext.h"
#include "core/pipelineParams.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

using namespace kv::img::core;

namespace {

constexpr uint16_t kWidth = 5472; // a 20-megapixel image is 5472 x 3648
constexpr int32_t kLines = 256;

// A stage whose lines are a cheap pattern of line, column and component,
// within 0..8184 (0..1023 for a luminance index).
class PatternStage final : public CImgProc {
public:
    PatternStage(StageKind kind, const SensorInfoRecord &g, int32_t outputs)
        : CImgProc("pattern", 1, g, 4, outputs) {
        SetKind(kind);
    }
    Status Process(int32_t first, int32_t last) override {
        for (int32_t offset = first; offset <= last; ++offset) {
            const int32_t y = CurrentLine() + offset;
            for (int32_t c = 0; c < OutputCount(); ++c) {
                int32_t *out = LinePointer(offset, c);
                for (int32_t x = 0; x < Width(); ++x)
                    out[x] = ((x * 37 + y * 101 + c * 7) & 1023) * 8;
            }
        }
        return {};
    }
};

void setGroup(PipelineParamBlock &p, uint32_t field, std::initializer_list<int16_t> values) {
    std::copy(values.begin(), values.end(), p.v + field);
}

SensorInfoRecord lineGeometry() {
    SensorInfoRecord g{};
    g[sensor::Width] = kWidth;
    g[sensor::Height] = 3648;
    return g;
}

void BM_ApcStages(benchmark::State &state) {
    DevelopContext develop;
    develop.TakeResolved(EngineDevParamBlock{});
    develop.firstColumn = 0;
    develop.lastColumn = kWidth - 1;
    PipelineParamBlock &p = develop.pipelineParams;
    for (uint32_t curve :
         {pp::hApcCurve0, pp::hApcCurve1, pp::vApcCurve, pp::rApcCurve, pp::aApcCurve})
        setGroup(p, curve, {5, 7, 10, 9, 9, 30, 8, 31});
    setGroup(p, pp::apcGainPosParams, {200, 4, 2, 1, 1, 1, 4, 150, 100, 2, 3});
    setGroup(p, pp::apcGainNegParams, {180, 4, 2, 1, 2, 2, 4, 140, 90, 2, 3});
    setGroup(p, pp::bcApcCurve, {20, 8, 30, 4, 40, 2, 50, 1});
    p.v[pp::apcGain] = 300;
    p.v[pp::vApcVertMode0] = 5;
    p.v[pp::vApcHorMode0] = 6;
    p.v[pp::vApcHorMode1] = 6;
    p.v[pp::vApcBlendMode] = 1;
    p.v[pp::vApcSecondGain] = 20;
    p.v[pp::vhDiffWeightShift] = 3;
    p.v[pp::vhDiffWeightStart] = 4;
    p.v[pp::rApcHorMode0] = 3;
    p.v[pp::rApcVertMode1] = 1;
    p.v[pp::rApcHorMode1] = 3;
    p.v[pp::rApcBlend] = 2;
    p.v[pp::bcApcLumLimit] = 200;
    p.v[pp::bcApcActivityFactor] = 4;
    p.v[pp::bcApcReducedGain] = 4;

    // The stages are built once: their tables are a develop's, not a line's.
    const SensorInfoRecord g = lineGeometry();
    PatternStage ymix(StageKind::RamenToYMix, g, 3), notch(StageKind::HNotchLpf, g, 1);
    PatternStage vhDiff(StageKind::VHDiff, g, 1), aFilter(StageKind::AFilter, g, 1);
    PatternStage chroma(StageKind::ChromaSuppress, g, 3);
    CBCApcNode8 bc("BC-APC Procs", g, 4);
    CHApcNode8 h("H-APC Procs", g, 4);
    CRApcNode8 r("R-APC Procs", g, 4);
    CAApcNode8 a("A-APC Procs", g, 4);
    CVApcNode8 v("V-APC Procs", g, 4);
    CApcGainNode8 gain("APC-GAIN Procs", g, 4, 0);
    const auto wire = [](CImgProc &stage, std::initializer_list<CImgProc *> inputs) {
        for (CImgProc *input : inputs) (void)stage.AddInput(input);
    };
    wire(bc, {&notch, &chroma});
    wire(h, {&ymix, &bc});
    wire(r, {&notch, &bc});
    wire(a, {&aFilter, &bc});
    wire(v, {&notch, &vhDiff, &bc});
    wire(gain, {&ymix, &h, &r, &v, &a});
    if (!develop.Freeze().ok()) {
        state.SkipWithError("no memory for the curves");
        return;
    }
    (void)gain.SetOwner(nullptr, &develop);
    for (auto _ : state) {
        Status status = gain.StartLine(0);
        for (int32_t y = 1; y < kLines && status.ok(); ++y) status = gain.RequestLine(y);
        if (!status.ok()) state.SkipWithError("a stage failed");
        benchmark::DoNotOptimize(gain.LinePointer(0, 1));
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kLines);
}

// A separable 7 x 7 low-pass over kLines lines of kWidth samples from a
// ring of seven lines: the yardstick.
void BM_PlainLowPass7x7(benchmark::State &state) {
    std::vector<int32_t> ring(size_t(7) * kWidth), vertical(kWidth), out(kWidth);
    static constexpr int32_t kTaps[7] = {1, 2, 3, 4, 3, 2, 1};
    for (auto _ : state) {
        for (int32_t y = 0; y < kLines; ++y) {
            int32_t *fresh = ring.data() + size_t(y % 7) * kWidth;
            for (int32_t x = 0; x < kWidth; ++x) fresh[x] = ((x * 37 + y * 101) & 1023) * 8;
            std::fill(vertical.begin(), vertical.end(), 0);
            for (int32_t k = 0; k < 7; ++k) {
                const int32_t *line = ring.data() + size_t((y + k) % 7) * kWidth;
                for (int32_t x = 0; x < kWidth; ++x) vertical[size_t(x)] += kTaps[k] * line[x];
            }
            for (int32_t x = 3; x < kWidth - 3; ++x) {
                int32_t sum = 0;
                for (int32_t k = 0; k < 7; ++k) sum += kTaps[k] * vertical[size_t(x - 3 + k)];
                out[size_t(x)] = sum >> 8;
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kLines);
}

} // namespace

BENCHMARK(BM_ApcStages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLowPass7x7)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
