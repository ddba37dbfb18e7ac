// Any bytes as a camera file. kvParseGetFileType closes the stream it opened
// and hands out NUL-terminated make and model; kvParseGetPropHeapObject hands
// out a heap only with a heap kind, lying inside its block, and that heap
// written back unchanged by its container's write-back leaves the file as it
// was. The container probe's embedded-TIFF record and the TRW record copy run
// on the same input.
#include "fuzzHostStream.h"
#include "probe/containerProbe.h"
#include "probe/tiffProbes.h"
#include "probe/trwFile.h"
#include "tqParse.h"

#include <cstring>
#include <vector>

using namespace kv::parse;

namespace {

void fileType(const uint8_t *data, size_t size) {
    fuzzing::InputStream input(data, size);
    uint8_t code = 0xEE;
    char model[32], make[32];
    std::memset(model, 'x', sizeof model);
    std::memset(make, 'x', sizeof make);
    kvParseGetFileType(input.stream(), &code, model, make);
    fuzzing::checkClosed(input);
    KV_FUZZ_CHECK(std::memchr(model, 0, sizeof model) != nullptr);
    KV_FUZZ_CHECK(std::memchr(make, 0, sizeof make) != nullptr);
    KV_FUZZ_CHECK(code <= KVL_FILE_TR2);
}

// Writes the heap back through its container's write-back over a copy of
// the input: the bytes must not change.
void writeBack(const uint8_t *data, size_t size, uint8_t kind, const kvlHeapObject &heap) {
    fuzzing::InternalInput copy(data, size);
    Status status;
    if (kind == 1)
        status = kvParseTrwWriteProps(copy.get(), &heap);
    else if (kind == 3)
        status = kvParseTiffHeapWriteBack(copy.get(), &heap);
    else
        return;
    KV_FUZZ_CHECK(status == Code::OK);
    KV_FUZZ_CHECK(copy.host().data().size() == size);
    KV_FUZZ_CHECK(size == 0 || std::memcmp(copy.host().data().data(), data, size) == 0);
}

void heapObject(const uint8_t *data, size_t size) {
    fuzzing::InputStream input(data, size);
    uint8_t kind = 0xEE;
    kvlHeapObject heap{};
    kvlSofInfo sof{};
    kvlAppMarkerTable appMarkers{};
    kvlTiffInfo tiffInfo{};
    const kvlResult result =
        kvParseGetPropHeapObject(input.stream(), &kind, &heap, &sof, &appMarkers, &tiffInfo);
    if (result != 0 || kind == 0) {
        KV_FUZZ_CHECK(heap.block == nullptr);
        return;
    }
    KV_FUZZ_CHECK(kind <= 3 && heap.block != nullptr);
    const auto *block = static_cast<const uint8_t *>(heap.block);
    KV_FUZZ_CHECK(heap.heapStart == block + heap.headerLength);
    KV_FUZZ_CHECK(uint64_t{heap.headerLength} + heap.heapLength == kvlBlockSize(block));
    fuzzing::touch(heap.heapStart, heap.heapLength);
    char names[64];
    uint32_t format[2];
    kvlHeapRequest list[] = {{0x1803, 0, format, sizeof format},
                             {0x2807, 0, nullptr, 0},
                             {0x080A, 0, names, sizeof names},
                             {0, 0, nullptr, 0},
                             {0, 0, nullptr, 0}};
    kvParseHeapObject(heap, list);
    writeBack(data, size, kind, heap);
    fuzzing::freeBlock(heap.block);
}

void probeWithEmbedded(const uint8_t *data, size_t size) {
    fuzzing::InternalInput input(data, size);
    Container container;
    kvlHeapObject heap{};
    kvlExifBuffer exif{};
    kvlSofInfo sof{};
    kvlAppMarkerTable appMarkers{};
    kvlTiffInfo tiffInfo{};
    kvlEmbeddedTiffInfo embedded{};
    const Status status = kvParseProbeContainer(input.get(), &container, &heap, &exif, &sof,
                                                &appMarkers, &tiffInfo, &embedded);
    if (status == Code::OK && container == Container::JpegTr2 && embedded.ifd0Offset != 0) {
        // The header and the first directory's count were read there.
        KV_FUZZ_CHECK(uint64_t{embedded.headerOffset} + 8 <= size);
        KV_FUZZ_CHECK(uint64_t{embedded.ifd0Offset} + 2 <= size);
    }
    if (status != Code::OK) KV_FUZZ_CHECK(heap.block == nullptr && exif.block == nullptr);
    if (heap.block != nullptr) fuzzing::freeBlock(heap.block);
    if (exif.block != nullptr) fuzzing::freeBlock(exif.block);
}

void copyRecord(const uint8_t *data, size_t size) {
    fuzzing::InternalInput input(data, size);
    fuzzing::InternalInput output(nullptr, 0);
    const Status status = kvParseTrwCopyRecord(input.get(), 0x2007, output.get());
    fuzzing::checkClosed(output.host());
    if (status == Code::OK)
        KV_FUZZ_CHECK(!output.host().data().empty() && output.host().data().size() < size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fileType(data, size);
    heapObject(data, size);
    probeWithEmbedded(data, size);
    copyRecord(data, size);
    return 0;
}
