// The developed-output builders on arbitrary property-record lists and
// information records: the Exif exports, the maker note alone and the
// heap builders (without a source). Each record sits in an allocation of
// exactly its size. Whatever they are given, a built Exif block fits an
// APP1 segment and walks again, a maker note fills its block, a heap is
// valid and walks again, and a failure leaves nothing behind.
//
// Input: a flag byte (bit 0 image, 1 capture, 2 exposure, 3 extra record,
// 4 big-endian maker note), the flagged records (78, 72, 19 and 20 bytes),
// then records {u16 id, u16 length, bytes}, little-endian, the length cut
// to what is left.
#include "fuzzHostStream.h"
#include "heap/heapObject.h"
#include "output/exifApp1.h"
#include "tqParse.h"

#include <memory>

using namespace kv::parse;

namespace {

template <class T> bool take(const uint8_t *&data, size_t &size, bool wanted, T *record) {
    if (!wanted || size < sizeof(T)) return false;
    std::memcpy(record, data, sizeof(T));
    data += sizeof(T);
    size -= sizeof(T);
    return true;
}

void checkExif(kvlResult result, kvlExifBuffer &out) {
    if (result != 0) {
        KV_FUZZ_CHECK(out.block == nullptr);
        return;
    }
    const uint32_t blockSize = kvlBlockSize(out.block);
    KV_FUZZ_CHECK(blockSize <= kvlApp1MaxPayload);
    KV_FUZZ_CHECK(out.tiffHeader == static_cast<uint8_t *>(out.block) + 6);
    KV_FUZZ_CHECK(uint64_t{out.tiffSize} + 6 == blockSize);
    char make[64];
    uint16_t iso = 0;
    kvlExifRequest walk[] = {
        {EXIF_REQ_VALUE, 271, 2, 0, reinterpret_cast<uintptr_t>(make), sizeof make, 0},
        {EXIF_REQ_ENTER, 34665, 0, 0, 0, 0, 0},
        {EXIF_REQ_VALUE, 34855, 3, 0, reinterpret_cast<uintptr_t>(&iso), 2, 0},
        {EXIF_REQ_LOCATE, 37500, 0, 0, 0, 0, 0},
        {EXIF_REQ_LEAVE, 0, 0, 0, 0, 0, 0},
        {EXIF_REQ_END, 0, 0, 0, 0, 0, 0}};
    KV_FUZZ_CHECK(kvParseExifProperty(&out, walk) == 0);
    KV_FUZZ_CHECK(walk[3].found == 1);
    KV_FUZZ_CHECK(kvParseFreeExifBuffer(&out) == 0);
}

void checkHeap(kvlResult result, const kvlHeapObject &heap) {
    if (result != 0) {
        KV_FUZZ_CHECK(heap.block == nullptr);
        return;
    }
    KV_FUZZ_CHECK(uint64_t{heap.heapLength} + kvlHeapHeaderSize == kvlBlockSize(heap.block));
    uint16_t mn4[33];
    void *comment = nullptr;
    kvlHeapRequest walk[] = {{0x0805, 1, &comment, 0},
                             {0x300B, 1, nullptr, 0},
                             {0x102A, 1, mn4, sizeof mn4},
                             {0, 0, nullptr, 0},
                             {0, 0, nullptr, 0}};
    KV_FUZZ_CHECK(kvParseHeapObject(heap, walk) == 0);
    KV_FUZZ_CHECK(walk[0].found == 1 && walk[0].size >= 256);
    if (comment != nullptr) fuzzing::freeBlock(comment);
    fuzzing::freeBlock(heap.block);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    ++data;
    --size;
    PixmapInfo image;
    kvlCaptureInfo capture;
    kvlExposureInfo exposure;
    kvlHeapExtraInfo extra;
    const bool hasImage = take(data, size, (flags & 1) != 0, &image);
    const bool hasCapture = take(data, size, (flags & 2) != 0, &capture);
    const bool hasExposure = take(data, size, (flags & 4) != 0, &exposure);
    const bool hasExtra = take(data, size, (flags & 8) != 0, &extra);

    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    std::vector<kvlPropertyRecord *> list;
    while (size >= 4) {
        const auto id = static_cast<uint16_t>(data[0] | data[1] << 8);
        size_t length = static_cast<size_t>(data[2] | data[3] << 8);
        data += 4;
        size -= 4;
        if (length > size) length = size;
        auto block = std::make_unique<uint8_t[]>(6 + length);
        const auto n = static_cast<uint32_t>(length);
        std::memcpy(block.get(), &id, 2);
        std::memcpy(block.get() + 2, &n, 4);
        if (length != 0) std::memcpy(block.get() + 6, data, length);
        list.push_back(reinterpret_cast<kvlPropertyRecord *>(block.get()));
        blocks.push_back(std::move(block));
        data += length;
        size -= length;
    }
    list.push_back(nullptr);

    const PixmapInfo *i = hasImage ? &image : nullptr;
    const kvlCaptureInfo *c = hasCapture ? &capture : nullptr;
    const kvlExposureInfo *e = hasExposure ? &exposure : nullptr;
    for (auto build : {kvParseCreateExifPropBuffer, kvParseCreateExifPropBufferEx,
                       kvParseCreateLossLessPropBuffer}) {
        kvlExifBuffer out{};
        checkExif(build(i, c, e, list.data(), &out), out);
    }

    kvlMakerNoteBuffer note{};
    note.bigEndian = (flags & 16) != 0 ? 1 : 0;
    const kvlResult noteResult = kvParseCreateMakerNote(i, c, e, list.data(), &note);
    if (noteResult == 0) {
        KV_FUZZ_CHECK(kvlBlockSize(note.block) == note.size);
        fuzzing::touch(note.block, note.size);
    } else {
        KV_FUZZ_CHECK(note.block == nullptr);
    }
    KV_FUZZ_CHECK(kvParseFreeMakerNoteBuffer(&note) == 0);

    for (auto create : {kvParseCreateHeapObject, kvParseCreateHeapObjectEx}) {
        kvlHeapObject heap{};
        checkHeap(create(nullptr, i, c, e, list.data(), &heap), heap);
    }
    kvlHeapObject heap{};
    checkHeap(kvParseCreateHeapObjectEx2(nullptr, i, c, e, list.data(), hasExtra ? &extra : nullptr,
                                         &heap),
              heap);
    return 0;
}
