// Any bytes as a camera file for the extraction exports. Each closes every
// stream it opened and writes its output only on success; what it writes is
// the part of the file it names (the maker note, the raw strip, a crop) and
// never more than the file holds; a crop puts the source back where it was.
#include "fuzzHostStream.h"
#include "tqParse.h"

#include <cstring>

using namespace kv::parse;

namespace {

using fuzzing::HostStream;
using fuzzing::InputStream;

bool sameBytes(HostStream &output, const uint8_t *data, uint64_t at, size_t n) {
    return output.data().size() == n &&
           (n == 0 || std::memcmp(output.data().data(), data + at, n) == 0);
}

void makerNote(const uint8_t *data, size_t size) {
    InputStream input(data, size);
    HostStream output;
    kvlMakerNoteInfo info{};
    const kvlResult result = kvParseGetDCFMakerNote(input.stream(), &info, output.stream());
    fuzzing::checkClosed(input);
    fuzzing::checkClosed(output);
    if (result == 0)
        KV_FUZZ_CHECK(output.data().size() == info.size && info.size <= size);
    else
        KV_FUZZ_CHECK(output.data().empty());
}

void trwJpegs(const uint8_t *data, size_t size) {
    for (uint8_t which : {1, 2}) {
        InputStream input(data, size);
        HostStream output;
        const kvlResult result =
            kvParseGetJpegDataFromKvRAW(input.stream(), which, output.stream());
        fuzzing::checkClosed(input);
        fuzzing::checkClosed(output);
        if (result == 0) KV_FUZZ_CHECK(!output.data().empty() && output.data().size() < size);
    }
}

// Offset and length come from the input's first eight bytes.
void crop(const uint8_t *data, size_t size) {
    if (size < 8) return;
    uint32_t offset = 0, length = 0;
    for (int i = 0; i < 4; ++i) {
        offset |= uint32_t{data[i]} << (8 * i);
        length |= uint32_t{data[4 + i]} << (8 * i);
    }
    InputStream input(data, size);
    HostStream output;
    int32_t err;
    input.stream()->Seek(input.stream()->context, KVL_SEEK_SET, static_cast<int32_t>(size / 2),
                         &err);
    const kvlResult result = _cropStream(input.stream(), offset, length, output.stream());
    KV_FUZZ_CHECK(input.position() == size / 2);
    fuzzing::checkClosed(output);
    if (result == 0)
        KV_FUZZ_CHECK(sameBytes(output, data, offset, length));
    else
        KV_FUZZ_CHECK(output.data().empty());
}

// The size query without an output stream, then the copy.
void sizedImage(const uint8_t *data, size_t size,
                kvlResult(KVL_STDCALL *run)(kvlStream *, uint16_t *, uint16_t *, kvlStream *)) {
    InputStream probe(data, size);
    uint16_t width = 0, height = 0;
    run(probe.stream(), &width, &height, nullptr);
    fuzzing::checkClosed(probe);
    InputStream input(data, size);
    HostStream output;
    const kvlResult result = run(input.stream(), &width, &height, output.stream());
    fuzzing::checkClosed(input);
    fuzzing::checkClosed(output);
    if (result == 0)
        KV_FUZZ_CHECK(output.data().size() <= size);
    else
        KV_FUZZ_CHECK(output.data().empty());
}

void rawStrip(const uint8_t *data, size_t size) {
    for (bool withOutput : {false, true}) {
        InputStream input(data, size);
        HostStream output;
        kvlMainImageInfo info{};
        const kvlResult result = kvParseGetMainImageFromTR2(input.stream(), &info,
                                                            withOutput ? output.stream() : nullptr);
        fuzzing::checkClosed(input);
        fuzzing::checkClosed(output);
        if (result != 0 || !withOutput) continue;
        // Without an output the call only locates the strip, which may run
        // past the end; a copied strip lies wholly inside the file.
        KV_FUZZ_CHECK(uint64_t{info.stripOffset} + info.stripByteCount <= size);
        KV_FUZZ_CHECK(sameBytes(output, data, info.stripOffset, info.stripByteCount));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    makerNote(data, size);
    trwJpegs(data, size);
    crop(data, size);
    sizedImage(data, size, kvParseGetTWAINThumbnailDataFromTiffRAW);
    sizedImage(data, size, kvParseGetLCDDataFromTiffRAW);
    rawStrip(data, size);
    return 0;
}
