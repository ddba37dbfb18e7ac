// Any bytes as a file that may end in an optional-data trailer.
// kvParseGetOptionAreaData closes its stream and never writes past the
// capacity it was given; KVParseHasTavexOptionalData answers 0 or 1; a
// trailer rebuilt around one new block 0xF1 is a whole trailer whose header,
// footer and block area agree and which is no shorter than the one it
// replaces.
#include "fuzzHostStream.h"
#include "support/kvlByteOrder.h"
#include "tqParse.h"
#include "trailer/optionalData.h"

#include <cstring>
#include <vector>

using namespace kv::parse;

namespace {

void optionArea(const uint8_t *data, size_t size) {
    fuzzing::InputStream sizing(data, size);
    uint32_t length = 0xEEEEEEEE;
    const kvlResult result = kvParseGetOptionAreaData(sizing.stream(), &length, nullptr);
    fuzzing::checkClosed(sizing);
    KV_FUZZ_CHECK(result != 0 || length < size || length == 0);
    // Exactly the capacity: the sanitizer reports any byte written past it.
    for (uint32_t capacity : {0u, 5u, 64u}) {
        fuzzing::InputStream reading(data, size);
        std::vector<uint8_t> buffer(capacity);
        uint32_t n = capacity;
        kvParseGetOptionAreaData(reading.stream(), &n, buffer.data());
        fuzzing::checkClosed(reading);
    }
}

void hasTrailer(const uint8_t *data, size_t size) {
    fuzzing::InputStream input(data, size);
    uint16_t flag = 9;
    KVParseHasTavexOptionalData(input.stream(), &flag);
    fuzzing::checkClosed(input);
    KV_FUZZ_CHECK(flag == 0 || flag == 1);
}

void rebuild(const uint8_t *data, size_t size) {
    const uint32_t words[3] = {1, 2, 3};
    kvlTrailerRecordNode record{1, sizeof words, words, nullptr};
    void *block = nullptr;
    uint32_t blockSize = 0;
    KV_FUZZ_CHECK(kvParseBuildRecordBlock(&record, &block, &blockSize).ok());
    kvlTrailerBlockNode list{0xF1, blockSize, block, nullptr};

    fuzzing::InputStream input(data, size);
    uint32_t oldHeader = 0;
    const bool hadTrailer = kvParseLocateTrailer(input.stream(), &oldHeader).ok();
    const uint8_t tail[4] = {0, 0, 0xFF, 0xD9};
    void *trailer = nullptr;
    uint32_t trailerSize = 0;
    ProbedFile file(input.stream());
    if (kvParseBuildTrailer(file, &list, tail, &trailer, &trailerSize).ok()) {
        const auto *t = static_cast<const uint8_t *>(trailer);
        KV_FUZZ_CHECK(trailerSize >= 92 + blockSize && kvlBlockSize(trailer) == trailerSize);
        const uint8_t *footer = t + trailerSize - 64;
        const uint32_t n = trailerSize - 92;
        KV_FUZZ_CHECK(std::memcmp(t, kvlTrailerText, 20) == 0 &&
                      std::memcmp(footer, kvlTrailerText, 20) == 0);
        KV_FUZZ_CHECK(kvlGetU32BE(t + 24) == n && kvlGetU32BE(footer + 20) == n);
        KV_FUZZ_CHECK(std::memcmp(footer + 60, tail, 4) == 0);
        if (hadTrailer) KV_FUZZ_CHECK(uint64_t{oldHeader} + trailerSize >= size);
        fuzzing::freeBlock(trailer);
    } else {
        KV_FUZZ_CHECK(trailer == nullptr);
    }
    fuzzing::freeBlock(block);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    optionArea(data, size);
    hasTrailer(data, size);
    rebuild(data, size);
    return 0;
}
