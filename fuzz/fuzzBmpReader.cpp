// Any bytes as a BMP file for the develop library's BMP reader: a reader
// comes back exactly when the status is 0, the source is left closed after
// creation, and the whole image reads back in pieces of every size, with
// seeks from each origin, inside the bytes the header promised.
#include "fuzzHostStream.h"
#include "streams/filterStreams.h"

#include <algorithm>

using namespace kv::develop;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzing::InputStream input(data, size);
    PixmapInfo info{};
    Status status = Error::Internal;
    kvlStream *reader = createBmpReaderStream(input.stream(), &info, &status);
    KV_FUZZ_CHECK((reader != nullptr) == status.ok());
    KV_FUZZ_CHECK(!input.isOpen());
    if (reader == nullptr) return 0;
    const uint64_t total = uint64_t{info.width} * info.height * 3;
    KV_FUZZ_CHECK(total != 0);
    // Images beyond a few megabytes only slow the run down.
    if (total > (uint64_t{1} << 22)) {
        KV_FUZZ_CHECK(disposeBmpReaderStream(reader).ok());
        return 0;
    }
    int32_t err = 0;
    reader->Open(reader->context, KVL_OPEN_READ, &err);
    KV_FUZZ_CHECK(err == 0);
    std::vector<uint8_t> buffer(4099);
    const uint32_t piece = size != 0 ? 1 + data[size - 1] % 4099 : 4099;
    uint64_t got = 0;
    for (;;) {
        uint32_t n = piece;
        reader->Read(reader->context, buffer.data(), &n, &err);
        KV_FUZZ_CHECK(err == 0 && n <= piece);
        if (n == 0) break;
        got += n;
    }
    KV_FUZZ_CHECK(got == total);
    const int32_t half = static_cast<int32_t>(total / 2);
    for (uint16_t origin : {KVL_SEEK_SET, KVL_SEEK_CUR, KVL_SEEK_END}) {
        const int32_t offset = origin == KVL_SEEK_SET ? half : -half;
        reader->Seek(reader->context, origin, offset, &err);
        KV_FUZZ_CHECK(err == 0);
        uint32_t n = 7;
        reader->Read(reader->context, buffer.data(), &n, &err);
        KV_FUZZ_CHECK(err == 0);
    }
    reader->Close(reader->context, &err);
    KV_FUZZ_CHECK(disposeBmpReaderStream(reader).ok());
    return 0;
}
