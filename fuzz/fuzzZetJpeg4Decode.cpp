// ZetJPEG4's open and lossless decode on any bytes. The first input byte
// chooses the open flags (bits 1 and 2) and where the lines are split into
// two calls (the high bits); the rest is the JPEG data. Lines go into a
// buffer whose stride leaves a guard gap behind each line and which ends in
// a guard area: neither may change, and every decoder opened is closed.
#include "fuzzHostStream.h"
#include "zetjpeg4/zetJpeg4.h"

#include <algorithm>
#include <vector>

using namespace kv::img::zetjpeg4;

namespace {

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGap = 3, kTail = 16;
constexpr int32_t kMostLines = 64;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 0x7FFFFFFF) return 0;
    const uint32_t flags = data[0] & 6u;
    const int32_t split = data[0] >> 3;
    ZetDecoder *decoder = nullptr;
    if (jpgROpen(data + 1, int32_t(size - 1), flags, &decoder) != ZetStatus::Ok) {
        KV_FUZZ_CHECK(decoder == nullptr);
        return 0;
    }
    int32_t x = 0, y = 0, nf = 0, p = 0;
    KV_FUZZ_CHECK(jpgRGetSize(decoder, &x, &y) == ZetStatus::Ok);
    KV_FUZZ_CHECK(jpgRGetComponents(decoder, &nf) == ZetStatus::Ok);
    KV_FUZZ_CHECK(jpgRGetPrecision(decoder, &p) == ZetStatus::Ok);
    KV_FUZZ_CHECK(x >= 0 && x <= 65535 && y >= 0 && y <= 65535 && nf >= 0 && nf <= 4);

    const size_t line = size_t(x) * size_t(nf) * (p <= 8 ? 1 : 2);
    const size_t stride = line + kGap;
    const int32_t lines = y == 0 ? 2 : std::min(y, kMostLines);
    std::vector<uint8_t> buffer(stride * size_t(lines) + kTail, kGuard);
    ZetImageDesc image;
    image.stride = int32_t(stride);
    image.samples = buffer.data();
    image.bufferSize = int32_t(stride * size_t(lines));
    const int32_t first = std::min(split, lines);
    if (jpgRDecodeLossless(decoder, &image, first) == ZetStatus::Ok) {
        image.samples = buffer.data() + stride * size_t(first);
        image.bufferSize = int32_t(stride * size_t(lines - first));
        (void)jpgRDecodeLossless(decoder, &image, lines - first);
    }
    uint32_t ended = 0;
    KV_FUZZ_CHECK(jpgRGetEndFlag(decoder, &ended) == ZetStatus::Ok && (ended == 0 || ended == 2));
    for (size_t at = 0; at < buffer.size(); ++at)
        if (at % stride >= line || at >= stride * size_t(lines))
            KV_FUZZ_CHECK(buffer[at] == kGuard);
    KV_FUZZ_CHECK(jpgRClose(decoder) == ZetStatus::Ok);
    KV_FUZZ_CHECK(jpgRClose(decoder) == ZetStatus::InvalidDecoder);
    return 0;
}
