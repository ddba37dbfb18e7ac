// The BMP writer and reader, the area resampler and the developed-file sink
// on a 24-megapixel image, each beside a reference in the same run that does
// the same conversion as a plain loop over memory buffers: the writer and
// reader against a BGR swizzle with row reversal, the resampler against the
// same two-pass area average, the sink against the coding library's encoder
// fed the same rows directly. Each row times at least seven pairs, the two
// sides taking turns at going first; the end table gives the minimum and
// median of the per-pair ratios kit / reference (target: at most 1.2). The writer seeks back before
// every row of a bottom-up file, so its time also shows that those seeks keep it linear.
#include "hostStream.h"
#include "rawObjectFixtures.h"
#include "sideBySide.h"
#include "streams/filterStreams.h"
#include "streams/jpegSinks.h"
#include "tqDcd.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace kv::develop;
using testing_support::HostStream;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint32_t kWidth = 6000, kHeight = 4000;
constexpr uint32_t kSmallWidth = 1000, kSmallHeight = 667;
constexpr uint32_t kRow = kWidth * 3;
constexpr uint32_t kStride = (kRow + 3) / 4 * 4;

const Bytes &image() {
    static const Bytes rgb = [] {
        Bytes b(size_t{kRow} * kHeight);
        for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
        return b;
    }();
    return rgb;
}

PixmapInfo info() {
    PixmapInfo p;
    std::memset(&p, 0, sizeof p);
    p.fileType = pixmapKind::RgbRows;
    p.bitsPerSample = 8;
    p.bitsPerPixel = 24;
    p.colour = 1;
    p.width = kWidth;
    p.height = kHeight;
    p.xResolution = p.yResolution = 300;
    return p;
}

// --- the kit ---------------------------------------------------------------

bool kitWrite(HostStream &host) {
    const PixmapInfo p = info();
    kvlStream *w = createBmpWriterStream(host.stream(), &p, false, nullptr);
    if (w == nullptr) return false;
    int32_t err = 0;
    w->Open(w->context, KVL_OPEN_CREATE, &err);
    const uint8_t *rgb = image().data();
    for (uint32_t y = 0; y < kHeight && err == 0; ++y) {
        uint32_t n = kRow;
        w->Write(w->context, rgb + size_t{y} * kRow, &n, &err);
    }
    if (err == 0) w->Close(w->context, &err);
    (void)disposeBmpWriterStream(w);
    return err == 0;
}

bool kitRead(HostStream &host, Bytes &out) {
    PixmapInfo p{};
    kvlStream *r = createBmpReaderStream(host.stream(), &p, nullptr);
    if (r == nullptr) return false;
    int32_t err = 0;
    r->Open(r->context, KVL_OPEN_READ, &err);
    for (uint32_t y = 0; y < kHeight && err == 0; ++y) {
        uint32_t n = kRow;
        r->Read(r->context, out.data() + size_t{y} * kRow, &n, &err);
    }
    (void)disposeBmpReaderStream(r);
    return err == 0;
}

bool kitResample(Bytes &out) {
    HostStream host;
    kvlStream *s =
        createAreaResampleStream(host.stream(), kWidth, kHeight, kSmallWidth, kSmallHeight);
    if (s == nullptr) return false;
    int32_t err = 0;
    s->Open(s->context, KVL_OPEN_CREATE, &err);
    const uint8_t *rgb = image().data();
    for (uint32_t y = 0; y < kHeight && err == 0; ++y) {
        uint32_t n = kRow;
        s->Write(s->context, rgb + size_t{y} * kRow, &n, &err);
    }
    (void)disposeAreaResampleStream(s);
    out.swap(host.data());
    return err == 0;
}

// --- the references --------------------------------------------------------

Bytes refWrite() {
    Bytes file(54 + size_t{kStride} * kHeight);
    const uint8_t *rgb = image().data();
    for (uint32_t y = 0; y < kHeight; ++y) {
        const uint8_t *in = rgb + size_t{y} * kRow;
        uint8_t *out = file.data() + 54 + size_t{kHeight - 1 - y} * kStride;
        for (uint32_t x = 0; x < kRow; x += 3) {
            out[x] = in[x + 2];
            out[x + 1] = in[x + 1];
            out[x + 2] = in[x];
        }
    }
    return file;
}

void refRead(const Bytes &file, Bytes &out) {
    for (uint32_t y = 0; y < kHeight; ++y) {
        const uint8_t *in = file.data() + 54 + size_t{kHeight - 1 - y} * kStride;
        uint8_t *o = out.data() + size_t{y} * kRow;
        for (uint32_t x = 0; x < kRow; x += 3) {
            o[x] = in[x + 2];
            o[x + 1] = in[x + 1];
            o[x + 2] = in[x];
        }
    }
}

// --- side by side ----------------------------------------------------------

// Both sides make their file in new memory.
void BM_BmpWriteBottomUp(benchmark::State &state) {
    const Bytes expect = refWrite();
    side_by_side::Pairs pairs;
    for (auto _ : state) {
        HostStream host;
        Bytes file;
        bool ok = false;
        pairs.time([&] { ok = kitWrite(host); }, [&] { file = refWrite(); });
        if (!ok || !std::equal(expect.begin() + 54, expect.end(), host.data().begin() + 54)) {
            state.SkipWithError("the kit's file differs from the reference");
            return;
        }
    }
    pairs.report(state, "BMP write, bottom-up, both allocate");
}
BENCHMARK(BM_BmpWriteBottomUp)->Unit(benchmark::kMillisecond)->Iterations(side_by_side::kMinPairs);

// Both sides read into the same memory every time.
void BM_BmpReadBack(benchmark::State &state) {
    HostStream host([] {
        HostStream written;
        kitWrite(written);
        return written.data();
    }()); // the host's file, rewound by the reader's open
    const Bytes file = host.data();
    Bytes kitOut(size_t{kRow} * kHeight), refOut(size_t{kRow} * kHeight);
    side_by_side::Pairs pairs;
    for (auto _ : state) {
        bool ok = false;
        pairs.time([&] { ok = kitRead(host, kitOut); }, [&] { refRead(file, refOut); });
        benchmark::DoNotOptimize(refOut.data());
        if (!ok || kitOut != image() || refOut != image()) {
            state.SkipWithError("the pixels read back differ");
            return;
        }
    }
    pairs.report(state, "BMP read back, both reuse memory");
}
BENCHMARK(BM_BmpReadBack)->Unit(benchmark::kMillisecond)->Iterations(side_by_side::kMinPairs);

// Both sides make their image in new memory.
void BM_AreaResample(benchmark::State &state) {
    side_by_side::Pairs pairs;
    for (auto _ : state) {
        Bytes kitOut, refOut;
        bool ok = false;
        pairs.time([&] { ok = kitResample(kitOut); },
                   [&] {
                       refOut =
                           side_by_side::areaAverage<kWidth, kHeight, kSmallWidth, kSmallHeight>(
                               image().data());
                   });
        if (!ok || kitOut != refOut) {
            state.SkipWithError("the resampled images differ");
            return;
        }
    }
    pairs.report(state, "area resample 6000x4000 to 1000x667, both allocate");
}
BENCHMARK(BM_AreaResample)->Unit(benchmark::kMillisecond)->Iterations(side_by_side::kMinPairs);

// Rows through the developed-file sink into a JPEG with the heap of a raw
// file, against the coding library's encoder writing the same rows alone.
PixmapInfo developedInfo() {
    PixmapInfo p = info();
    p.fileType = KVL_FILE_HEAP_JPEG;
    p.width2 = kWidth;
    p.height2 = kHeight;
    p.xResolution2 = p.yResolution2 = 300;
    p.bitsPerPixelOfFile = 3.9f;
    return p;
}

bool kitDevelopedFile(HostStream &source, HostStream &out) {
    const PixmapInfo p = developedInfo();
    Status status;
    kvlStream *sink = createDevelopedFileSink(source.stream(), out.stream(), &p, &status);
    if (sink == nullptr) return false;
    int32_t err = 0;
    for (uint32_t y = 0; y < kHeight && err == 0; ++y) {
        uint32_t length = kRow;
        sink->Write(sink->context, image().data() + size_t{y} * kRow, &length, &err);
    }
    return disposeDevelopedFileSink(sink).ok() && err == 0;
}

bool refEncode(HostStream &out) {
    PixmapInfo p = developedInfo();
    KVCodeCoder *coder = nullptr;
    if (KVCode_Open(out.stream(), KVCODE_OPEN_ENCODE, &p, 0, 0, 0, &coder) != 0) return false;
    kvlResult r = 0;
    for (uint32_t y = 0; y < kHeight && r == 0; ++y)
        r = KVCode_TransferData(coder, image().data() + size_t{y} * kRow, 1);
    return KVCode_Close(coder) == 0 && r == 0;
}

// Both sides write their JPEG into new memory.
void BM_DevelopedFileSink(benchmark::State &state) {
    const Bytes raw = fixtures::rawTrwFile({});
    side_by_side::Pairs pairs;
    for (auto _ : state) {
        HostStream source(raw), kitOut, refOut;
        bool ok = false, refOk = false;
        pairs.time([&] { ok = kitDevelopedFile(source, kitOut); },
                   [&] { refOk = refEncode(refOut); });
        // Past its two header segments the developed file is the encoder's JPEG.
        const Bytes &a = kitOut.data(), &b = refOut.data();
        const size_t heapEnd = a.size() > 24 ? 24 + (size_t(a[22]) << 8 | a[23]) - 2 : 0;
        if (!ok || !refOk || a.size() - heapEnd != b.size() - 20 ||
            !std::equal(b.begin() + 20, b.end(), a.begin() + static_cast<ptrdiff_t>(heapEnd))) {
            state.SkipWithError("the developed file's image differs from the encoder's");
            return;
        }
    }
    pairs.report(state, "developed-file sink, 24 MP JPEG, both allocate");
}
BENCHMARK(BM_DevelopedFileSink)->Unit(benchmark::kMillisecond)->Iterations(side_by_side::kMinPairs);

} // namespace

int main(int argc, char **argv) {
    return side_by_side::runAndPrintRatios(argc, argv, "kit / reference (target at most 1.2):");
}
