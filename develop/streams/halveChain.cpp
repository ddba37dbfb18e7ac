#include "streams/halveChain.h"

#include "streams/filterFrame.h"
#include "support/cpuFeatures.h"
#include "support/kvlAlloc.h"
#include "support/kvlStreamCalls.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace kv::develop {

namespace {

// State of one halving stage. Field order as the stage's record has it; it
// holds addresses and is never persisted.
struct HalveContext {
    kvlStream *inner;        // receives the halved rows
    uint32_t outputRowBytes; // input width x 3 / 2
    uint32_t inputRowBytes;  // what a Write must carry: the input row, or a longer one
                             // whose columns past the input width are dropped
    uint32_t outputHeight;   // input height / 2
    uint32_t inputHeight;
    uint32_t rowsWritten; // output rows written since Open
    uint8_t *row[3];      // horizontally filtered input rows, a ring
    uint8_t *outputRow;   // the vertically filtered row
    uint32_t ringIndex;   // where the next filtered input row goes
    uint32_t inputRows;   // input rows received since Open
    kvlStream *next;      // the stage this one writes into in a chain, or null
};

HalveContext *contextOf(void *context) { return static_cast<HalveContext *>(context); }

// The filters below work on 16 bytes (or 4 pixels) at a time where the
// processor allows it and give exactly the bytes of the plain loops, which
// finish each row.

#ifdef KV_X86_SIMD
#define KV_HALVE_SSE 1
#endif

#ifdef KV_HALVE_SSE
// Two output pixels of a register holding five input pixels (bytes 0..14):
// 16-bit lanes 0..5 hold (x[0] + 2 x[1] + x[2]) >> 2 per sample.
__attribute__((target("ssse3"))) __m128i halvePixelPair(__m128i x) {
    const __m128i first = _mm_setr_epi8(0, -1, 1, -1, 2, -1, 6, -1, 7, -1, 8, -1, -1, -1, -1, -1);
    const __m128i middle =
        _mm_setr_epi8(3, -1, 4, -1, 5, -1, 9, -1, 10, -1, 11, -1, -1, -1, -1, -1);
    const __m128i last = _mm_setr_epi8(6, -1, 7, -1, 8, -1, 12, -1, 13, -1, 14, -1, -1, -1, -1, -1);
    const __m128i b = _mm_shuffle_epi8(x, middle);
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_shuffle_epi8(x, first), b),
                                      _mm_add_epi16(b, _mm_shuffle_epi8(x, last)));
    return _mm_srli_epi16(sum, 2);
}

// Output pixels [0, count) of filterRow, four at a time, while the input
// holds the 28 bytes a step loads; the pixels done.
__attribute__((target("ssse3"))) uint32_t filterPixelsSsse3(uint8_t *out, const uint8_t *in,
                                                            uint32_t count) {
    const __m128i gather = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1);
    uint32_t k = 0;
    // Step k reads input bytes 6k .. 6k + 27 and needs pixels up to k + 4.
    for (; k + 5 <= count; k += 4) {
        const uint8_t *p = in + size_t{6} * k;
        const __m128i low = halvePixelPair(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
        const __m128i high =
            halvePixelPair(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 12)));
        const __m128i bytes = _mm_shuffle_epi8(_mm_packus_epi16(low, high), gather);
        uint8_t *o = out + size_t{3} * k;
        _mm_storel_epi64(reinterpret_cast<__m128i *>(o), bytes);
        const auto tail = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 8)));
        std::memcpy(o + 8, &tail, 4);
    }
    return k;
}

// 16 bytes of (a + 2 b + c) >> 2, or of (a + b) >> 1 without c.
__m128i weighBytes(__m128i a, __m128i b, const __m128i *c) {
    const __m128i zero = _mm_setzero_si128();
    __m128i low = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
    __m128i high = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
    if (c == nullptr) return _mm_packus_epi16(_mm_srli_epi16(low, 1), _mm_srli_epi16(high, 1));
    low =
        _mm_add_epi16(low, _mm_add_epi16(_mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(*c, zero)));
    high =
        _mm_add_epi16(high, _mm_add_epi16(_mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(*c, zero)));
    return _mm_packus_epi16(_mm_srli_epi16(low, 2), _mm_srli_epi16(high, 2));
}

// Bytes [0, n) of a vertical filter in steps of 16; the bytes done.
uint32_t weighRowsSse2(uint8_t *out, const uint8_t *newest, const uint8_t *previous,
                       const uint8_t *before, uint32_t n) {
    uint32_t j = 0;
    for (; j + 16 <= n; j += 16) {
        auto load = [j](const uint8_t *row) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + j));
        };
        __m128i c;
        if (before != nullptr) c = load(before);
        _mm_storeu_si128(
            reinterpret_cast<__m128i *>(out + j),
            weighBytes(load(newest), load(previous), before != nullptr ? &c : nullptr));
    }
    return j;
}
#endif

// One input row of pixels 3-byte RGB into half as many pixels:
// (x[2k] + 2 x[2k+1] + x[2k+2]) / 4 per sample, the last pixel (x[2k] + x[2k+1]) / 2.
void filterRow(uint8_t *out, const uint8_t *in, uint32_t outBytes) {
    const uint32_t lastPixel = outBytes - 3;
    uint32_t done = 0;
#ifdef KV_HALVE_SSE
    if (kvProcessorHasSsse3()) done = 3 * filterPixelsSsse3(out, in, lastPixel / 3);
#endif
    in += 2 * done;
    for (uint32_t j = done; j < lastPixel; j += 3, in += 6) {
        for (uint32_t c = 0; c < 3; ++c)
            out[j + c] = static_cast<uint8_t>(
                (uint32_t{in[c]} + 2 * uint32_t{in[c + 3]} + uint32_t{in[c + 6]}) >> 2);
    }
    for (uint32_t c = 0; c < 3; ++c)
        out[lastPixel + c] = static_cast<uint8_t>((uint32_t{in[c]} + uint32_t{in[c + 3]}) >> 1);
}

// (newest + 2 previous + before) / 4 per sample.
void filterColumns(uint8_t *out, const uint8_t *newest, const uint8_t *previous,
                   const uint8_t *before, uint32_t bytes) {
    uint32_t j = 0;
#ifdef KV_HALVE_SSE
    j = weighRowsSse2(out, newest, previous, before, bytes);
#endif
    for (; j < bytes; ++j)
        out[j] = static_cast<uint8_t>(
            (uint32_t{newest[j]} + 2 * uint32_t{previous[j]} + uint32_t{before[j]}) >> 2);
}

// (newest + previous) / 2 per sample: an image of two rows has no row
// before its first.
void averageRows(uint8_t *out, const uint8_t *newest, const uint8_t *previous, uint32_t bytes) {
    uint32_t j = 0;
#ifdef KV_HALVE_SSE
    j = weighRowsSse2(out, newest, previous, nullptr, bytes);
#endif
    for (; j < bytes; ++j)
        out[j] = static_cast<uint8_t>((uint32_t{newest[j]} + uint32_t{previous[j]}) >> 1);
}

void KVL_STDCALL halveOpen(void *context, uint16_t /*mode*/, int32_t *err) {
    HalveContext *h = contextOf(context);
    h->ringIndex = 0;
    h->inputRows = 0;
    h->rowsWritten = 0;
    kvlStreamOpen(h->inner, KVL_OPEN_CREATE, err);
}

void KVL_STDCALL halveClose(void *context, int32_t *err) {
    kvlStreamClose(contextOf(context)->inner, err);
}

void KVL_STDCALL halveWrite(void *context, const void *buffer, uint32_t *length, int32_t *err) {
    HalveContext *h = contextOf(context);
    *err = 0;
    if (buffer == nullptr || *length != h->inputRowBytes) {
        *length = 0;
        *err = INTERNAL_ERROR;
        return;
    }
    const uint32_t received = h->inputRows;
    // Rows past the announced height (a chain rounds the height down to a
    // multiple of its factor) are taken and dropped.
    if (received >= h->inputHeight) return;

    uint8_t *newest = h->row[h->ringIndex];
    filterRow(newest, static_cast<const uint8_t *>(buffer), h->outputRowBytes);
    const bool lastRow = received + 1 == h->inputHeight;
    if ((received % 2 == 0 && received != 0) || (lastRow && h->rowsWritten < h->outputHeight)) {
        const uint8_t *previous = h->row[(h->ringIndex + 2) % 3];
        if (received == 1)
            averageRows(h->outputRow, newest, previous, h->outputRowBytes);
        else
            filterColumns(h->outputRow, newest, previous, h->row[(h->ringIndex + 1) % 3],
                          h->outputRowBytes);
        kvlStreamWriteAll(h->inner, h->outputRow, h->outputRowBytes, 0, err);
        if (*err != 0) {
            *length = 0;
            return;
        }
        ++h->rowsWritten;
    }
    h->ringIndex = (h->ringIndex + 1) % 3;
    ++h->inputRows;
}

void KVL_STDCALL halveProgress(void *context, uint16_t percent, int32_t *err) {
    kvlStream *inner = contextOf(context)->inner;
    *err = 0;
    if (inner->Progress == nullptr) return;
    if (inner->progressMode == KVL_PROGRESS_STEPS ||
        (inner->progressMode == KVL_PROGRESS_END && percent == 100))
        inner->Progress(inner->context, percent, err);
}

// Frees one stage: its rows, its context and its record.
void freeStage(kvlStream *stream) {
    if (HalveContext *h = contextOf(stream->context)) {
        (void)kvlFree(h->row[0]);
        (void)kvlFree(h);
    }
    (void)kvlFree(stream);
}

} // namespace

kvlStream *createHalveStream(kvlStream *inner, uint32_t inputWidth, uint32_t inputHeight,
                             kvlStream *next) {
    if (inner == nullptr || inner->Write == nullptr) return nullptr;
    if (inputWidth < 2 || inputWidth % 2 != 0 || inputHeight < 2) return nullptr;
    // The input row is one Write; the four row buffers are one block.
    const uint64_t outputRowBytes = uint64_t{inputWidth} / 2 * 3;
    if (4 * outputRowBytes > UINT32_MAX) return nullptr;

    auto *stream = static_cast<kvlStream *>(kvlAlloc(sizeof(kvlStream)));
    if (stream == nullptr) return nullptr;
    auto *h = static_cast<HalveContext *>(kvlAlloc(sizeof(HalveContext)));
    auto *rows = static_cast<uint8_t *>(kvlAlloc(static_cast<uint32_t>(4 * outputRowBytes)));
    if (h == nullptr || rows == nullptr) {
        (void)kvlFree(rows);
        (void)kvlFree(h);
        (void)kvlFree(stream);
        return nullptr;
    }
    h->inner = inner;
    h->outputRowBytes = static_cast<uint32_t>(outputRowBytes);
    h->inputRowBytes = static_cast<uint32_t>(2 * outputRowBytes);
    h->outputHeight = inputHeight / 2;
    h->inputHeight = inputHeight;
    for (uint32_t i = 0; i < 3; ++i) h->row[i] = rows + i * outputRowBytes;
    h->outputRow = rows + 3 * outputRowBytes;
    h->next = next;

    stream->context = h;
    stream->nested = 0;
    stream->version = 2;
    filter::makeRowSink(*stream, *inner, halveOpen, halveClose, halveWrite, halveProgress);
    return stream;
}

kvlStream *createHalveChain(kvlStream *inner, uint32_t width, uint32_t height, int32_t factor) {
    if (factor < 2 || (factor & (factor - 1)) != 0) return nullptr;
    const auto f = static_cast<uint32_t>(factor);
    uint32_t w = width / f * 2;
    uint32_t h = height / f * 2;
    kvlStream *head = nullptr;
    for (uint32_t n = f / 2;; n /= 2, w *= 2, h *= 2) {
        kvlStream *stage = createHalveStream(head == nullptr ? inner : head, w, h, head);
        if (stage == nullptr) {
            if (head != nullptr) (void)disposeHalveChain(head);
            return nullptr;
        }
        head = stage;
        if (n == 1) break;
    }
    // The outermost stage takes the producer's whole rows; the columns past
    // width / factor x factor are dropped.
    const uint64_t rowBytes = uint64_t{width} * 3;
    if (rowBytes > UINT32_MAX) {
        (void)disposeHalveChain(head);
        return nullptr;
    }
    contextOf(head->context)->inputRowBytes = static_cast<uint32_t>(rowBytes);
    return head;
}

Status disposeHalveChain(kvlStream *stream) {
    if (stream == nullptr) return Error::InvalidPointer;
    while (stream != nullptr) {
        kvlStream *next = contextOf(stream->context)->next;
        freeStage(stream);
        stream = next;
    }
    return {};
}

} // namespace kv::develop
