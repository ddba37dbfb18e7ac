// The shared property-record writers and the AF list builders on maker-note
// arrays of any content and length, each in a block of exactly its delivered
// size: every record on the sink is whole, an AF list's size matches its
// count, and the sink ends closed.
//
// Input: u32 camera model identifier (little-endian), a flag byte (bit 0:
// special model, bit 1: has an identifier), then up to kSegments segments
// {u16 length, bytes} in the order of Segment; a length of 0xFFFF or a
// missing segment means the array is absent.
#include "fuzzHostStream.h"
#include "props/propertyWriters.h"

#include <cstring>

using namespace kv::parse;

namespace {

enum Segment { MN1, MN4, MN93, MNA0, TABLE_4003, AF_MASK, AF_STORED, MN3, MN5, MN0F, kSegments };

struct Arrays {
    uint8_t *block[kSegments] = {};
    uint32_t size[kSegments] = {};
    ValueView source(Segment s) const {
        return block[s] != nullptr ? ValueView{block[s], size[s]} : ValueView{};
    }
    ~Arrays() {
        for (uint8_t *b : block) fuzzing::freeBlock(b);
    }
};

// Every record on the sink is whole; an AF list's size matches its count.
void checkRecords(const std::vector<uint8_t> &bytes) {
    fuzzing::forEachRecord(bytes, [](uint16_t id, const uint8_t *payload, uint32_t length) {
        if (id != PROP_AF_POINTS) return;
        uint32_t count;
        std::memcpy(&count, payload + 16, 4);
        KV_FUZZ_CHECK(length == 20 + 28 * uint64_t{count});
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 5) return 0;
    uint32_t modelId;
    std::memcpy(&modelId, data, 4);
    const uint16_t special = data[4] & 1;
    const bool hasModelId = (data[4] & 2) != 0;
    Arrays arrays;
    size_t at = 5;
    for (int s = 0; s < kSegments && at + 2 <= size; ++s) {
        const uint16_t length = static_cast<uint16_t>(data[at] | data[at + 1] << 8);
        at += 2;
        if (length == 0xFFFF) continue;
        const size_t n = length < size - at ? length : size - at;
        arrays.block[s] = static_cast<uint8_t *>(kvlAlloc(static_cast<uint32_t>(n)));
        if (n != 0) std::memcpy(arrays.block[s], data + at, n);
        arrays.size[s] = static_cast<uint32_t>(n);
        at += n;
    }

    fuzzing::HostStream sink;
    kvlStream *stream = sink.stream();
    MakerArray mn1(arrays.source(MN1));
    const MakerArray mn4(arrays.source(MN4));
    const MakerArray mnA0(arrays.source(MNA0));
    void *table = arrays.block[TABLE_4003];
    kvlHeapRequest heap69{0x5003, uint16_t(table != nullptr), &table, arrays.size[TABLE_4003]};
    bool derived = false;
    KV_FUZZ_CHECK(kvParseWriteMn4003Records(stream, &heap69, nullptr, mnA0, mn1, &derived).ok());

    kvParseMakerNoteSources s;
    s.idTwo = kvParseHeapIdTwoPair({}, mn4, mn1);
    s.mn5 = arrays.source(MN5);
    s.focal = kvParsePrepareFocal(arrays.source(MN5), mn1, special != 0, false);
    s.mn4 = mn4;
    s.mn93 = MakerArray(arrays.source(MN93));
    s.modelId = modelId;
    s.orientation = kvParseOrientationFromExif(static_cast<uint16_t>(modelId));
    s.id9 = kvParseHeapId9({}, mn1, 1);
    s.mn1 = mn1;
    s.mn0F = arrays.source(MN0F);
    s.iso = kvParseHeapIsoValue(mn4, mn1);
    s.id15 = kvParseHeapId15(mn1, {});
    KV_FUZZ_CHECK(
        kvParseWriteMakerNoteRecords(stream, StreamUse::AlreadyOpen, "Kivra Omega 1X", special, s)
            .ok());
    KV_FUZZ_CHECK(kvParseWriteMnA0Records(stream, mnA0).ok());
    KV_FUZZ_CHECK(kvParseWriteMn3Record(stream, arrays.source(MN3)).ok());
    (void)kvParseRotationFromMn4(mn4, special);
    (void)kvParseExifIsoValue({}, "Kivra Omega 5X", mn4);

    kvlAfList *list = nullptr;
    KV_FUZZ_CHECK(kvParseBuildAfList(arrays.source(AF_MASK), hasModelId, modelId,
                                     arrays.source(AF_STORED), &list)
                      .ok());
    if (list != nullptr) {
        KV_FUZZ_CHECK(kvlBlockSize(list) == 20 + 28 * uint64_t{list->pointCount});
        KV_FUZZ_CHECK(kvParseWriteAfListRecord(stream, list).ok());
        fuzzing::freeBlock(list);
    }
    checkRecords(sink.data());
    fuzzing::checkClosed(sink);
    return 0;
}
