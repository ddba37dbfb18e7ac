// The BMP rotation and the reduction exports on a 24-megapixel image, each
// beside a reference in the same run: KVDevelopRotateBMP by a quarter turn
// against a plain transpose of the file's pixels in memory followed by the
// write of the whole file, and KVDevelopReduction to 160 x 120 against a
// plain area average of the rows in memory. The rotation also runs on an
// image of a quarter the pixels, to show its time grows linearly. Each row
// times at least seven pairs, the two sides taking turns at going first; the
// end table gives the minimum and median of the per-pair ratios kit /
// reference, and the medians per megapixel.
#include "hostStream.h"
#include "sideBySide.h"
#include "tqDvlp.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

using testing_support::HostStream;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint32_t kWidth = 6000, kHeight = 4000;
constexpr uint32_t kSmallWidth = 3000, kSmallHeight = 2000;
constexpr uint32_t kThumbWidth = 160, kThumbHeight = 120;

std::map<std::string, std::pair<double, double>> perMegapixel; // kit, reference

uint32_t strideOf(uint32_t width) { return (width * 3 + 3) / 4 * 4; }

void putU32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A bottom-up 24-bit BMP file's 54 header bytes.
void bmpHeader(uint8_t *h, uint32_t width, uint32_t height) {
    std::memset(h, 0, 54);
    const uint32_t image = strideOf(width) * height;
    h[0] = 'B';
    h[1] = 'M';
    putU32(h + 2, 54 + image);
    putU32(h + 10, 54);
    putU32(h + 14, 40);
    putU32(h + 18, width);
    putU32(h + 22, height);
    h[26] = 1;
    h[28] = 24;
    putU32(h + 34, image);
    putU32(h + 38, 11811);
    putU32(h + 42, 11811);
}

Bytes bmpOf(uint32_t width, uint32_t height) {
    Bytes file(54 + size_t{strideOf(width)} * height, 0);
    bmpHeader(file.data(), width, height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t i = 0; i < width * 3; ++i)
            file[54 + size_t{y} * strideOf(width) + i] =
                static_cast<uint8_t>((y * 7 + i) * 2654435761u >> 13);
    return file;
}

const Bytes &rgbRows() {
    static const Bytes rgb = [] {
        Bytes b(size_t{kWidth} * kHeight * 3);
        for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
        return b;
    }();
    return rgb;
}

// --- rotation ---------------------------------------------------------------

// A quarter turn clockwise of a bottom-up file: stored row f of the output
// is source column f, and stored source row s lands at output column s.
void refRotate(const Bytes &file, uint32_t width, uint32_t height, HostStream &out) {
    const uint32_t inStride = strideOf(width), outStride = strideOf(height);
    Bytes turned(54 + size_t{outStride} * width, 0);
    bmpHeader(turned.data(), height, width);
    const uint8_t *in = file.data() + 54;
    uint8_t *o = turned.data() + 54;
    for (uint32_t f = 0; f < width; ++f) {
        uint8_t *row = o + size_t{width - 1 - f} * outStride;
        for (uint32_t s = 0; s < height; ++s)
            std::memcpy(row + s * 3, in + size_t{s} * inStride + f * 3, 3);
    }
    int32_t err = 0;
    kvlStream *s = out.stream();
    s->Open(s->context, KVL_OPEN_CREATE, &err);
    uint32_t n = static_cast<uint32_t>(turned.size());
    s->Write(s->context, turned.data(), &n, &err);
    s->Close(s->context, &err);
}

// Both sides write their file into new memory reserved beforehand.
void rotation(benchmark::State &state, uint32_t width, uint32_t height) {
    const Bytes file = bmpOf(width, height);
    const size_t outSize = 54 + size_t{strideOf(height)} * width;
    side_by_side::Pairs pairs;
    for (auto _ : state) {
        HostStream source(file), kitOut, refOut;
        kitOut.data().reserve(outSize);
        refOut.data().reserve(outSize);
        kvlResult result = 1;
        pairs.time([&] { result = KVDevelopRotateBMP(source.stream(), kitOut.stream(), 1); },
                   [&] { refRotate(file, width, height, refOut); });
        // Past the headers (the reference writes its own) the pixels agree.
        if (result != 0 || kitOut.data().size() != outSize ||
            !std::equal(refOut.data().begin() + 54, refOut.data().end(),
                        kitOut.data().begin() + 54)) {
            state.SkipWithError("the turned files differ");
            return;
        }
    }
    const std::string name = "rotate BMP " + std::to_string(width) + "x" + std::to_string(height);
    pairs.report(state, name + ", both allocate");
    const double megapixels = double(width) * height / 1e6;
    perMegapixel[name] = {pairs.kitMedianMs() / megapixels, pairs.referenceMedianMs() / megapixels};
}

void BM_RotateBmp(benchmark::State &state) { rotation(state, kWidth, kHeight); }
BENCHMARK(BM_RotateBmp)->Unit(benchmark::kMillisecond)->Iterations(side_by_side::kMinPairs);

void BM_RotateBmpQuarterSize(benchmark::State &state) {
    rotation(state, kSmallWidth, kSmallHeight);
}
BENCHMARK(BM_RotateBmpQuarterSize)->Unit(benchmark::kMillisecond)->Iterations(12);

// --- reduction --------------------------------------------------------------

void BM_Reduction(benchmark::State &state) {
    const Bytes &rgb = rgbRows();
    kvlPixmapHead in{}, out{};
    in.fileType = out.fileType = 4;
    in.width = kWidth;
    in.height = kHeight;
    out.width = kThumbWidth;
    out.height = kThumbHeight;
    side_by_side::Pairs pairs;
    for (auto _ : state) {
        HostStream source(rgb), kitOut;
        Bytes refOut;
        kvlResult result = 1;
        pairs.time([&] { result = KVDevelopReduction(source.stream(), in, kitOut.stream(), out); },
                   [&] {
                       refOut =
                           side_by_side::areaAverage<kWidth, kHeight, kThumbWidth, kThumbHeight>(
                               rgb.data());
                   });
        if (result != 0 || kitOut.data().size() != refOut.size()) {
            state.SkipWithError("the reduced images differ in size");
            return;
        }
    }
    pairs.report(state, "reduce 6000x4000 to 160x120, both allocate");
}
BENCHMARK(BM_Reduction)->Unit(benchmark::kMillisecond)->Iterations(side_by_side::kMinPairs);

} // namespace

int main(int argc, char **argv) {
    const int result = side_by_side::runAndPrintRatios(
        argc, argv, "kit / reference (targets: rotation at most 1.5, reduction at most 1.3):");
    std::printf("\nrotation, ms per megapixel (linear: about equal at both sizes):\n");
    for (const auto &[name, ms] : perMegapixel)
        std::printf("  %-40s kit %.2f  reference %.2f\n", name.c_str(), ms.first, ms.second);
    return result;
}
