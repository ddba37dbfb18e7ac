// KVDevelopRotateJPEG turning a 24-megapixel DCF JPEG (a camera file with
// its Exif block and thumbnail) by 90 degrees, beside TurboJPEG's own
// tjTransform of the same file in the same run. The kit also turns the
// thumbnail, rewrites the records and writes the file again behind a new
// Exif block; the reference turns the image alone. The counter kit_per_ref
// is the ratio (target: at most 1.2).
#include "exifFileFixtures.h"
#include "hostStream.h"
#include "tqDvlp.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <chrono>
#include <cstdio>

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using testing_support::HostStream;

double ratio = 0;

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
    const bool ok = tjTransform(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), 1, &buffer,
                                &size, &transform, 0) == 0;
    if (ok) out.assign(buffer, buffer + size);
    tjFree(buffer);
    tjDestroy(tj);
    return ok;
}

void BM_RotateJpeg(benchmark::State &state) {
    const Bytes &file = cameraFile();
    Clock::duration kit{}, ref{};
    for (auto _ : state) {
        HostStream in(file), out;
        const auto t0 = Clock::now();
        const kvlResult r = KVDevelopRotateJPEG(in.stream(), 1, out.stream());
        const auto t1 = Clock::now();
        Bytes turned;
        const bool ok = referenceTurn(file, turned);
        const auto t2 = Clock::now();
        if (r != 0 || !ok || out.data().size() < turned.size() / 2) {
            state.SkipWithError("a turn failed");
            return;
        }
        kit += t1 - t0;
        ref += t2 - t1;
    }
    const double n = double(state.iterations());
    const double kitMs = std::chrono::duration<double, std::milli>(kit).count() / n;
    const double refMs = std::chrono::duration<double, std::milli>(ref).count() / n;
    state.counters["kit_ms"] = kitMs;
    state.counters["ref_ms"] = refMs;
    state.counters["kit_per_ref"] = ratio = kitMs / refMs;
}
BENCHMARK(BM_RotateJpeg)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nkit / tjTransform (target at most 1.2):\n  %-40s %.2f\n",
                "KVDevelopRotateJPEG 24 MP by 90 degrees", ratio);
    return 0;
}
