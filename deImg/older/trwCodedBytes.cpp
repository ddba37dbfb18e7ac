#include "older/trwCodedBytes.h"

#include "older/trwSensorDecoder.h"
#include "support/kvlStreamCalls.h"

#include <algorithm>
#include <cstring>

namespace kv::img::older {

bool TrwCodedBytesFitTheBlocks(const TrwCodedBlocks &coded) {
    constexpr uint64_t kMostBytesABlock = 512;
    return coded.bytes <= coded.blocks * kMostBytesABlock + kChunkSize;
}

bool ReadTrwCodedBytes(kvlStream *source, const TrwCodedBlocks &coded, TrwCodedBytes *out) {
    out->bytes.reset();
    out->length = 0;
    if (coded.blocks == 0 || coded.position > 0x7FFFFFFFu || !TrwCodedBytesFitTheBlocks(coded) ||
        coded.bytes + 8 > UINT32_MAX)
        return false;
    std::unique_ptr<uint8_t, kvlBlockFree> buffer(
        static_cast<uint8_t *>(kvlAllocUninit(static_cast<uint32_t>(coded.bytes + 8))));
    if (!buffer) return false;
    uint8_t *const bytes = buffer.get();
    // A seek or read that fails leaves the plane to the stream decoder too:
    // these bytes run to the end of the file, beyond the blocks that one
    // reads, so only it can tell whether the develop needs the failing part.
    int32_t err = 0;
    kvlStreamSeek(source, KVL_SEEK_SET, static_cast<int32_t>(coded.position), &err);
    if (err != 0) return false;
    uint64_t got = 0;
    while (got < coded.bytes) {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kChunkSize, coded.bytes - got));
        const uint32_t asked = n;
        source->Read(source->context, bytes + got, &n, &err);
        if (err != 0 || n > asked) return false;
        if (n == 0) break;
        got += n;
    }
    // The data starts inside the first chunk, as the stream decoder needs.
    if (coded.dataStart >= std::min<uint64_t>(got, kChunkSize)) return false;
    uint64_t length = 0;
    for (uint64_t i = coded.dataStart; i < got;) {
        const auto *ff = static_cast<const uint8_t *>(std::memchr(bytes + i, 0xFF, got - i));
        const uint64_t run = (ff != nullptr ? static_cast<uint64_t>(ff - bytes) + 1 : got) - i;
        std::memmove(bytes + length, bytes + i, run);
        length += run;
        i += run + (ff != nullptr ? 1 : 0);
    }
    std::memset(bytes + length, 0, 8);
    out->bytes = std::move(buffer);
    out->length = length;
    return true;
}

} // namespace kv::img::older
