// Any bytes as a camera file rewritten in place by property replacement,
// with a fixed set of property records whose payloads (and the information
// records) come from the input. Input: a byte n, n payload bytes, then the
// file. The stream is closed, the file keeps its length (only a develop-
// parameter trailer may extend it), and an Exif block handed out lies inside
// its SDK block.
#include "fuzzHostStream.h"
#include "tqParse.h"

#include <cstring>
#include <vector>

using namespace kv::parse;

namespace {

// Ids of every kind of write: texts, arrays, rationals, generic tags, the
// thumbnail, the develop parameters.
constexpr uint16_t kIds[] = {1,  2,  3,  4,  5,  6,   7,   8,   9,   10,  11, 12,
                             13, 14, 15, 16, 20, 22,  23,  24,  26,  27,  33, 45,
                             47, 48, 49, 51, 58, 131, 144, 145, 148, 265, 71};

// Bytes cycled from the payload pool.
std::vector<uint8_t> cycled(const uint8_t *pool, size_t n, size_t from, size_t length) {
    std::vector<uint8_t> out(length);
    for (size_t i = 0; i < length; ++i) out[i] = n != 0 ? pool[(from + i) % n] : 0;
    return out;
}

struct Records {
    std::vector<std::vector<uint8_t>> storage;
    std::vector<kvlPropertyRecord *> list;

    Records(const uint8_t *pool, size_t n, bool withTrailer) {
        for (size_t j = 0; j < sizeof kIds / sizeof kIds[0]; ++j) {
            if (kIds[j] == PROP_DEVELOP_PARAMS && !withTrailer) continue;
            const size_t length = n != 0 ? pool[(3 * j) % n] % 48 : 0;
            std::vector<uint8_t> record(6 + length);
            std::memcpy(record.data(), &kIds[j], 2);
            const uint32_t l = static_cast<uint32_t>(length);
            std::memcpy(record.data() + 2, &l, 4);
            const std::vector<uint8_t> payload = cycled(pool, n, 7 * j, length);
            if (length != 0) std::memcpy(record.data() + 6, payload.data(), length);
            storage.push_back(std::move(record));
        }
        for (std::vector<uint8_t> &r : storage)
            list.push_back(reinterpret_cast<kvlPropertyRecord *>(r.data()));
        list.push_back(nullptr);
    }
};

template <class T> T fromPool(const uint8_t *pool, size_t n, size_t from) {
    T value;
    const std::vector<uint8_t> bytes = cycled(pool, n, from, sizeof value);
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const size_t n = data[0] < size - 1 ? data[0] : size - 1;
    const uint8_t *pool = data + 1;
    const uint8_t *file = pool + n;
    const size_t fileSize = size - 1 - n;

    const PixmapInfo description = fromPool<PixmapInfo>(pool, n, 0);
    const PixmapInfo description2 = fromPool<PixmapInfo>(pool, n, 11);
    const kvlCaptureInfo capture = fromPool<kvlCaptureInfo>(pool, n, 5);
    const kvlExposureInfo exposure = fromPool<kvlExposureInfo>(pool, n, 3);

    for (bool withTrailer : {false, true}) {
        const Records records(pool, n, withTrailer);
        fuzzing::InputStream input(file, fileSize);
        KVParseReplaceProperties2(input.stream(), &description, &description2, &capture, &exposure,
                                  records.list.data());
        fuzzing::checkClosed(input);
        if (withTrailer)
            KV_FUZZ_CHECK(input.data().size() >= fileSize);
        else
            KV_FUZZ_CHECK(input.data().size() == fileSize);
    }

    const Records records(pool, n, false);
    fuzzing::InputStream input(file, fileSize);
    kvlExifBuffer out{};
    kvParseGetExifPropBufferWithReplace(input.stream(), &description, &capture, &exposure,
                                        records.list.data(), &out);
    fuzzing::checkClosed(input);
    KV_FUZZ_CHECK(input.data() == std::vector<uint8_t>(file, file + fileSize));
    if (out.block != nullptr) {
        const uint32_t blockSize = kvlBlockSize(out.block);
        KV_FUZZ_CHECK(out.tiffHeader == static_cast<uint8_t *>(out.block) + 6 &&
                      uint64_t{out.tiffSize} + 6 == blockSize);
        fuzzing::touch(out.block, blockSize);
        fuzzing::freeBlock(out.block);
    }
    return 0;
}
