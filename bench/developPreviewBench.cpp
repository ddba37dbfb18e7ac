// A 160 x 120 preview (KVDevelopEx mode 7) of a TR2 file whose embedded
// JPEG is 6000 x 4000, on a raw object made with the fake engine plug-ins
// (the request is served from an embedded JPEG: no engine runs), beside
// TurboJPEG's decode of the JPEG that serves and a plain box resize to the
// same fitted size, in the same run. Two files: one whose DCF thumbnail
// serves the request (what a photo browser meets; TurboJPEG decodes the
// thumbnail), and one without, where the kit decodes the 6000 x 4000
// preview in full and halves it three times, as the reduction the kit
// defines takes whole-resolution rows (TurboJPEG decodes it at 1/8). Each row times at least seven
// pairs, the two sides taking turns at going first; the end table gives the minimum and median of
// the per-pair ratios kit / reference (target: at most 1.3).
#include "fakeEngineJournal.h"
#include "hostStream.h"
#include "imageTestSupport.h"
#include "rawObjectFixtures.h"
#include "sideBySide.h"
#include "tqDvlp.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <turbojpeg.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using testing_support::HostStream;

constexpr int kWidth = 6000, kHeight = 4000;
constexpr int kPreviewWidth = 160, kPreviewHeight = 120;

const Bytes &bigJpeg() {
    static const Bytes jpeg = [] {
        Bytes rgb = develop_test::quadrants(kWidth, kHeight);
        for (size_t i = 0; i < rgb.size(); i += 7) rgb[i] = static_cast<uint8_t>(rgb[i] ^ (i >> 9));
        return develop_test::encodeJpeg(rgb, kWidth, kHeight);
    }();
    return jpeg;
}

const Bytes &thumbnailJpeg() {
    static const Bytes jpeg = develop_test::encodeJpeg(
        develop_test::quadrants(kPreviewWidth, kPreviewHeight), kPreviewWidth, kPreviewHeight);
    return jpeg;
}

Bytes tr2File(bool withThumbnail) {
    fixtures::RawFileOptions options;
    options.modelId = fixtures::model::kJE2;
    options.width = kWidth;
    options.height = kHeight;
    options.preview = bigJpeg();
    options.previewWidth = kWidth;
    options.previewHeight = kHeight;
    options.jpegThumbnail =
        withThumbnail ? thumbnailJpeg() : Bytes(64, 0x55); // not a JPEG: the preview serves
    return fixtures::rawTr2File(options);
}

// TurboJPEG decoding the JPEG at the scale that gives w x h, then a box
// average down to the fitted size, centred on black.
Bytes reference(const Bytes &jpeg, int w, int h) {
    tjhandle tj = tjInitDecompress();
    Bytes small(size_t(w) * h * 3);
    tjDecompress2(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), small.data(), w, 0, h,
                  TJPF_RGB, 0);
    tjDestroy(tj);
    const int fw = kPreviewWidth, fh = h * kPreviewWidth / w, top = (kPreviewHeight - fh) / 2;
    Bytes out(size_t(kPreviewWidth) * kPreviewHeight * 3, 0);
    for (int y = 0; y < fh; ++y)
        for (int x = 0; x < fw; ++x)
            for (int c = 0; c < 3; ++c) {
                const int x0 = x * w / fw, x1 = (x + 1) * w / fw;
                const int y0 = y * h / fh, y1 = (y + 1) * h / fh;
                unsigned sum = 0;
                for (int yy = y0; yy < y1; ++yy)
                    for (int xx = x0; xx < x1; ++xx) sum += small[(size_t(yy) * w + xx) * 3 + c];
                out[(size_t(y + top) * kPreviewWidth + x) * 3 + c] =
                    static_cast<uint8_t>(sum / unsigned((x1 - x0) * (y1 - y0)));
            }
    return out;
}

void run(benchmark::State &state, bool withThumbnail, const char *name) {
    // The kit's module loader finds the fake engines first.
    setenv("KV_HOST_PROGRAM_DIR", KV_FAKE_ENGINE_DIR, 1);
    fakeEngines::reset();
    HostStream file(tr2File(withThumbnail));
    DevRawObject *raw = nullptr;
    if (KVDevelopCreateRAWObject(file.stream(), &raw) != 0) {
        state.SkipWithError("the raw object was not made");
        return;
    }
    // Both sides decode the JPEG that serves (the thumbnail at full size, or
    // the preview at 1/8 for TurboJPEG), making their decoder and their
    // image in new memory.
    const Bytes &served = withThumbnail ? thumbnailJpeg() : bigJpeg();
    const int servedWidth = withThumbnail ? kPreviewWidth : kWidth / 8;
    const int servedHeight = withThumbnail ? kPreviewHeight : kHeight / 8;
    side_by_side::Pairs pairs;
    for (auto _ : state) {
        HostStream out;
        DevRegion region{0, 0, 0, 0, 4096, 0, 0};
        kvlResult r = 1;
        Bytes expected;
        pairs.time([&] { r = KVDevelopEx(raw, 7, 4, &region, out.stream()); },
                   [&] { expected = reference(served, servedWidth, servedHeight); });
        if (r != 0 || out.data().size() != expected.size() ||
            !fakeEngines::calls("JE2", "develop").empty()) {
            state.SkipWithError("the preview was not served from the embedded image");
            break;
        }
    }
    (void)KVDevelopDisposeRAWObject(raw);
    pairs.report(state, std::string(name) + ", both allocate");
}

void BM_PreviewFromDcfThumbnail(benchmark::State &state) {
    run(state, true, "mode 7, DCF thumbnail serves");
}
BENCHMARK(BM_PreviewFromDcfThumbnail)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PreviewFrom6000x4000(benchmark::State &state) {
    run(state, false, "mode 7, 6000x4000 preview decoded");
}
BENCHMARK(BM_PreviewFrom6000x4000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(side_by_side::kMinPairs);

} // namespace

int main(int argc, char **argv) {
    return side_by_side::runAndPrintRatios(
        argc, argv, "kit / TurboJPEG decode of the serving JPEG + resize (target at most 1.3):");
}
