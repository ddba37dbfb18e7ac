// KVDevelopRotateJPEG turning a 24-megapixel DCF JPEG (a camera file with
// its Exif block and thumbnail) by 90 degrees, beside TurboJPEG's own
// tjTransform of the same file in the same run. The kit also turns the
// thumbnail, rewrites the records and writes the file again behind a new
// Exif block; the reference turns the image alone. Before timing, both
// turned files decode to the same pixels. Target: at most 1.2.
#include "exifFileFixtures.h"
#include "hostStream.h"
#include "sideBySide.h"
#include "tqDvlp.h"

#include <benchmark/benchmark.h>

#include <turbojpeg.h>

namespace {

using Bytes = std::vector<uint8_t>;
using testing_support::HostStream;

const Bytes &cameraFile() {
    static const Bytes file = [] {
        fixtures::ExifCameraSpec spec;
        spec.width = 6000;
        spec.height = 4000;
        return fixtures::exifCameraJpeg(spec).bytes;
    }();
    return file;
}

bool referenceTurn(const Bytes &jpeg, Bytes &out) {
    tjhandle tj = tjInitTransform();
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    tjtransform transform{};
    transform.op = TJXOP_ROT90;
    transform.options = TJXOPT_TRIM | TJXOPT_COPYNONE;
    const bool ok = tjTransform(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), 1,
                                &buffer, &size, &transform, 0) == 0;
    if (ok) out.assign(buffer, buffer + size);
    tjFree(buffer);
    tjDestroy(tj);
    return ok;
}

// The main image's pixels (RGB) as TurboJPEG decodes them.
bool decodePixels(const Bytes &jpeg, Bytes &rgb, int *width, int *height) {
    tjhandle tj = tjInitDecompress();
    int subsampling = 0, colorspace = 0;
    bool ok = tjDecompressHeader3(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), width,
                                  height, &subsampling, &colorspace) == 0;
    if (ok) {
        rgb.resize(size_t(*width) * size_t(*height) * 3);
        ok = tjDecompress2(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), rgb.data(),
                           *width, 0, *height, TJPF_RGB, 0) == 0;
    }
    tjDestroy(tj);
    return ok;
}

// The kit's turn and tjTransform's decode to the same pixels.
bool samePixels(const Bytes &kit, const Bytes &reference) {
    Bytes a, b;
    int wa = 0, ha = 0, wb = 0, hb = 0;
    return decodePixels(kit, a, &wa, &ha) && decodePixels(reference, b, &wb, &hb) && wa == wb &&
           ha == hb && a == b;
}

void BM_RotateJpeg(benchmark::State &state) {
    const Bytes &file = cameraFile();
    {
        HostStream in(file), out;
        Bytes turned;
        if (KVDevelopRotateJPEG(in.stream(), 1, out.stream()) != 0 ||
            !referenceTurn(file, turned) || !samePixels(out.data(), turned)) {
            state.SkipWithError("the turns differ");
            return;
        }
    }
    bool failed = false;
    side_by_side::timePair(
        state, "KVDevelopRotateJPEG 24 MP by 90 degrees",
        [&] {
            HostStream in(file), out;
            failed |= KVDevelopRotateJPEG(in.stream(), 1, out.stream()) != 0;
        },
        [&] {
            Bytes turned;
            failed |= !referenceTurn(file, turned);
        });
    if (failed) state.SkipWithError("a turn failed");
}
BENCHMARK(BM_RotateJpeg)->Unit(benchmark::kMillisecond)->Iterations(side_by_side::kMinPairs);

} // namespace

int main(int argc, char **argv) {
    return side_by_side::runAndPrintRatios(argc, argv, "kit / tjTransform (target at most 1.2):");
}
