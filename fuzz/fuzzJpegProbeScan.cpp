// The container probe's JPEG scan on any bytes: what it hands out lies inside
// the input and inside its blocks, and is freed here.
#include "fuzzHostStream.h"
#include "probe/jpegProbe.h"

#include <cstring>

using namespace kv::parse;

// A scan hands out at most one block, in the heap record or the Exif record, and the container
// value decides which of the two is checked and freed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzing::InternalInput input(data, size);
    kvlHeapObject heap{};
    kvlExifBuffer exif{};
    kvlSofInfo sof{};
    kvlAppMarkerTable table{};
    Container container = Container::None;
    Status status = kvParseScanJpeg(input.get(), &heap, &exif, &sof, &table, &container);

    // The sum is taken in 64 bits so that a huge position cannot wrap round and pass; with 20
    // input bytes the highest position accepted is 16.
    for (const kvlAppMarkerEntry &entry : table.app)
        if (entry.present) KV_FUZZ_CHECK(uint64_t{entry.position} + 4 <= size);
    if (sof.found) KV_FUZZ_CHECK(uint64_t{sof.position} + 8 <= size);

    // No block may come with a failure, so this early return has nothing to free.
    if (status != Code::OK) {
        KV_FUZZ_CHECK(heap.block == nullptr && exif.block == nullptr);
        return 0;
    }
    if (container == Container::JpegHeap) {
        KV_FUZZ_CHECK(heap.block != nullptr && exif.block == nullptr);
        const auto *block = static_cast<const uint8_t *>(heap.block);
        uint32_t blockSize = kvlBlockSize(block);
        KV_FUZZ_CHECK(heap.heapStart == block + heap.headerLength);
        // Header and heap fill the block exactly: a 100-byte block with a 20-byte header leaves a
        // heap of 80.
        KV_FUZZ_CHECK(uint64_t{heap.headerLength} + heap.heapLength == blockSize);
        fuzzing::touch(heap.heapStart, heap.heapLength);
        fuzzing::freeBlock(heap.block);
    } else {
        KV_FUZZ_CHECK(container == Container::ExifJpeg);
        KV_FUZZ_CHECK(exif.block != nullptr && heap.block == nullptr);
        const auto *block = static_cast<const uint8_t *>(exif.block);
        uint32_t blockSize = kvlBlockSize(block);
        KV_FUZZ_CHECK(exif.tiffHeader >= block &&
                      exif.tiffHeader + exif.tiffSize == block + blockSize);
        fuzzing::touch(exif.tiffHeader, exif.tiffSize);
        // The block is the APP1 segment's content as the input holds it.
        uint64_t content = uint64_t{exif.fileOffset} + 4;
        // Content starts after the marker and length, two bytes each: offset 2 and a 50-byte block
        // need 56 input bytes. This must precede the reads of data below, which rely on it.
        KV_FUZZ_CHECK(content + blockSize <= size);
        KV_FUZZ_CHECK(data[exif.fileOffset] == 0xFF && data[exif.fileOffset + 1] == 0xE1);
        KV_FUZZ_CHECK(std::memcmp(block, data + content, blockSize) == 0);
        fuzzing::freeBlock(exif.block);
    }
    return 0;
}
