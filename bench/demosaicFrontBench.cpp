// The engine core's demosaic front end on a 20-megapixel colour-filter image
// (5472 x 3648 samples of 12 bits): the White Balance stage, VHDiff, the VH
// planes, the interpolation circuit, the Median CrCb stage and the 4x3
// matrix pulled line by line from the matrix, as the develop pulls them.
// The reference in the same run is a plain bilinear demosaic with a 3 x 3
// colour matrix over the same samples in memory: the least a front end that
// gives luminance and two colour differences does per pixel. Both run on one
// thread, in at least seven pairs taking turns at going first; the minimum
// and median of the per-pair ratios kit / reference are printed at the end.
#include "core/developContext.h"
#include "core/engineRawObject.h"
#include "core/imgProc.h"
#include "core/interpolationNodes.h"
#include "core/matrixNodes.h"
#include "core/paramRecord.h"
#include "core/whiteBalanceNode.h"
#include "fixtureRecordSizes.h"
#include "sideBySide.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace kv::img::core;

constexpr int32_t kWidth = 5472, kHeight = 3648;

// The same smooth scene with a little noise for both sides.
const std::vector<int32_t> &scene() {
    static const std::vector<int32_t> samples = [] {
        std::vector<int32_t> s(size_t(kWidth) * kHeight);
        std::mt19937 random(28);
        std::uniform_int_distribution<int32_t> noise(0, 63);
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
                s[size_t(y) * kWidth + x] = 600 + (x * 7 + y * 3) % 2500 + noise(random);
        return s;
    }();
    return samples;
}

// A source stage serving the scene's lines (the first and last repeated
// beyond the image), as the source stream reader's block does.
class SceneSource final : public CImgProc {
public:
    explicit SceneSource(const SensorInfoRecord &g) : CImgProc("scene", 1, g, 2, 0) {
        SetKind(StageKind::SourceStreamReader);
    }
    Status Process(int32_t, int32_t) override { return {}; }
    int32_t *LinePointer(int32_t offset, int32_t) const override {
        const int64_t y = std::clamp<int64_t>(int64_t{CurrentLine()} + offset, 0, kHeight - 1);
        return const_cast<int32_t *>(scene().data()) + size_t(y) * kWidth;
    }
};

SensorInfoRecord imageGeometry() {
    SensorInfoRecord g{};
    g[sensor::Width] = kWidth;
    g[sensor::Height] = kHeight;
    g[sensor::CropRight] = kWidth - 1;
    g[sensor::CropBottom] = kHeight - 1;
    return g;
}

// One pass of the stages over every line; the sum of Y keeps the work.
int64_t runStages(CEngineRawObject &owner, const DevelopContext &develop) {
    const SensorInfoRecord g = imageGeometry();
    SceneSource source(g);
    CWhiteBalanceNode8 balance(g);
    CVHDiffNode8 vhdiff(g);
    CVHInterpNode8 vh(g);
    CInterpCircuitNode8 circuit(g);
    CMedianCrCbNode8 median(g, 1);
    CMatrix4x3Node8 matrix(g);
    (void)balance.AddInput(&source);
    (void)vhdiff.AddInput(&balance);
    (void)vh.AddInput(&balance);
    (void)vh.AddInput(&vhdiff);
    (void)circuit.AddInput(&vhdiff);
    (void)circuit.AddInput(&balance);
    (void)median.AddInput(&circuit);
    (void)matrix.AddInput(&vh);
    (void)matrix.AddInput(&median);
    (void)matrix.SetOwner(&owner, &develop);
    int64_t sum = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        if ((y == 0 ? matrix.StartLine(0) : matrix.RequestLine(y)) != Status{}) return -1;
        const int32_t *luma = matrix.LinePointer(0, 0);
        for (int32_t x = 0; x < kWidth; x += 97) sum += luma[x];
    }
    return sum;
}

// The reference: bilinear R, G, B at every pixel from the neighbours of its
// colour (RGGB), then Y, Cr, Cb by a 3 x 3 matrix in 1/1024, one line at a
// time into line buffers.
int64_t runReference() {
    const std::vector<int32_t> &s = scene();
    const auto at = [&](int32_t y, int32_t x) {
        y = std::clamp(y, 0, kHeight - 1);
        x = std::clamp(x, 0, kWidth - 1);
        return s[size_t(y) * kWidth + x];
    };
    std::vector<int32_t> luma(kWidth), cr(kWidth), cb(kWidth);
    int64_t sum = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const int32_t c = at(y, x),
                          cross = (at(y - 1, x) + at(y + 1, x) + at(y, x - 1) + at(y, x + 1)) / 4;
            const int32_t diagonal =
                (at(y - 1, x - 1) + at(y - 1, x + 1) + at(y + 1, x - 1) + at(y + 1, x + 1)) / 4;
            const int32_t across = (at(y, x - 1) + at(y, x + 1)) / 2;
            const int32_t down = (at(y - 1, x) + at(y + 1, x)) / 2;
            int32_t r, g, b;
            if ((y & 1) == 0 && (x & 1) == 0) {
                r = c, g = cross, b = diagonal;
            } else if ((y & 1) != 0 && (x & 1) != 0) {
                r = diagonal, g = cross, b = c;
            } else if ((y & 1) == 0) {
                r = across, g = c, b = down;
            } else {
                r = down, g = c, b = across;
            }
            luma[size_t(x)] = (306 * r + 601 * g + 117 * b) >> 10;
            cr[size_t(x)] = (512 * r - 429 * g - 83 * b) >> 10;
            cb[size_t(x)] = (-173 * r - 339 * g + 512 * b) >> 10;
        }
        for (int32_t x = 0; x < kWidth; x += 97)
            sum += luma[size_t(x)] + cr[size_t(x)] - cb[size_t(x)];
    }
    return sum;
}

void BM_DemosaicFrontVersusBilinear(benchmark::State &state) {
    // The owner of the neutral matrix's source, and the develop the stages read.
    std::unique_ptr<CEngineRawObject> owner =
        CEngineRawObject::Create(nullptr, fixtureRecords::coreStages());
    DevelopContext develop;
    EngineDevParamBlock &resolved = develop.TakeResolved(EngineDevParamBlock{});
    develop.firstColumn = 0;
    develop.lastColumn = kWidth - 1;
    setClickWb(resolved, ClickWbBlock{1, {1900, 1024, 1024, 1500}});
    setField(resolved, block::MedianSwitch, 1);
    setField(resolved, 0, 1); // neutral matrix
    develop.pipelineParams.v[pp::medianCrCbMode] = 1;
    develop.pipelineParams.v[pp::vhGreenSwapEnable] = 1;
    develop.pipelineParams.v[pp::vhDiffWeightShift] = 3;
    develop.pipelineParams.v[pp::vhDiffWeightStart] = 10;
    (void)scene();
    // Both sides make their stages' or line buffers anew every pass.
    side_by_side::timePair(
        state, "demosaic front end / bilinear, both allocate",
        [&] { benchmark::DoNotOptimize(runStages(*owner, develop)); },
        [] { benchmark::DoNotOptimize(runReference()); });
}
BENCHMARK(BM_DemosaicFrontVersusBilinear)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(side_by_side::kMinPairs);

} // namespace

int main(int argc, char **argv) {
    return side_by_side::runAndPrintRatios(argc, argv, "kit time / reference time:");
}
