// ZetJPEG4's maker-note tag lookup on any bytes. The input is a 7-byte
// prefix (byte order, the tag as u16, the base offset as u32, little-endian)
// followed by the maker note. A value is read into a buffer of exactly the
// size the size query reports, followed by a guard area that must not
// change; the size never exceeds the maker note.
#include "fuzzHostStream.h"
#include "zetjpeg4/zetJpeg4.h"

#include <vector>

using namespace kv::img::zetjpeg4;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    constexpr size_t kPrefix = 7, kTail = 16;
    if (size < kPrefix || size - kPrefix > 0xFFFFFFFFu) return 0;
    const int32_t big = data[0] & 1;
    const uint32_t tag = uint32_t(data[1] | data[2] << 8);
    const uint32_t base = uint32_t(data[3]) | uint32_t(data[4]) << 8 | uint32_t(data[5]) << 16 |
                          uint32_t(data[6]) << 24;
    // A copy of exactly the maker note's bytes, so that reads past it are caught.
    const std::vector<uint8_t> note(data + kPrefix, data + size);
    const uint32_t noteSize = uint32_t(note.size());
    uint32_t valueSize = 0;
    if (jpgRGetTagSize(note.data(), noteSize, big, tag, &valueSize) != ZetStatus::Ok) return 0;
    KV_FUZZ_CHECK(valueSize <= noteSize);
    std::vector<uint8_t> value(valueSize + kTail, 0xA5);
    (void)jpgRGetTagValue(note.data(), noteSize, big, base, tag, value.data());
    for (size_t at = valueSize; at < value.size(); ++at) KV_FUZZ_CHECK(value[at] == 0xA5);
    return 0;
}
