// Any bytes as a camera file for the parser's other entries: the full-view
// export, the DCF thumbnail, the parse of an already open stream, and the
// developed-heap lookup and check. Every stream an entry opened is closed,
// a heap handed out is the kit's to free, and the file itself never changes.
#include "fuzzHostStream.h"
#include "tqParse.h"

#include <vector>

using namespace kv::parse;

namespace {

using fuzzing::HostStream;
using fuzzing::InputStream;

void fullView(const uint8_t *data, size_t size) {
    InputStream input(data, size);
    HostStream properties1, properties2, properties3, imageOutput;
    PixmapInfo image;
    kvlCaptureInfo capture;
    kvlExposureInfo exposure;
    KVParseFullViewFileStreamEx(input.stream(), &image, &capture, &exposure, properties1.stream(),
                                properties2.stream(), properties3.stream(), imageOutput.stream());
    fuzzing::checkClosed(input);
    fuzzing::checkClosed(properties2);
    fuzzing::checkClosed(properties3);
    fuzzing::checkClosed(imageOutput);
}

void dcfThumbnail(const uint8_t *data, size_t size) {
    InputStream input(data, size);
    HostStream imageOutput;
    KVParseGetDCFThumbnail(input.stream(), imageOutput.stream());
    fuzzing::checkClosed(input);
    fuzzing::checkClosed(imageOutput);
}

void openStream(const uint8_t *data, size_t size) {
    InputStream input(data, size);
    kvlPixmapHead thumbnail;
    PixmapInfo image;
    kvlAuxImageInfo aux;
    kvlCaptureInfo capture;
    kvlExposureInfo exposure;
    uint8_t fileType = 0;
    KVParseStream2(input.stream(), &thumbnail, &image, &aux, &capture, &exposure, &fileType);
}

void developedHeap(const uint8_t *data, size_t size) {
    const std::vector<uint8_t> original(data, data + size);
    InputStream input(data, size);
    PixmapInfo image{};
    image.width = 640;
    image.height = 480;
    kvlHeapObject heap{};
    if (kvParseGetHeapObjectDeveloped(input.stream(), &image, 0, 0, &heap) == 0)
        KV_FUZZ_CHECK(kvParseFreeHeapObject(heap) == 0);
    KVParseSetDeveloped(input.stream(), 0, 0);
    KV_FUZZ_CHECK(input.data() == original);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fullView(data, size);
    dcfThumbnail(data, size);
    openStream(data, size);
    developedHeap(data, size);
    return 0;
}
