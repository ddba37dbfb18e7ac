// Any bytes as a camera file for KVParseThumbnailFileStreamEx2, the export
// the develop library reads files with: heap files and Exif-family files.
// Every stream it opened is closed, property stream 1 and the image output
// stream of heap files stay untouched, stream 3 holds whole records only,
// stream 2 at most record 11, and the text fields of the records end within
// them.
#include "fuzzHostStream.h"
#include "tqParse.h"

#include <cstring>

using namespace kv::parse;

namespace {

std::vector<uint16_t> recordIds(const std::vector<uint8_t> &bytes) {
    std::vector<uint16_t> ids;
    fuzzing::forEachRecord(bytes,
                           [&](uint16_t id, const uint8_t *, uint32_t) { ids.push_back(id); });
    return ids;
}

bool terminated(const char *field, size_t n) { return std::memchr(field, 0, n) != nullptr; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzing::InputStream input(data, size);
    fuzzing::HostStream properties1, properties2, properties3, imageOutput;
    kvlPixmapHead thumbnail;
    PixmapInfo image;
    kvlAuxImageInfo aux;
    kvlCaptureInfo capture;
    kvlExposureInfo exposure;
    const kvlResult result = KVParseThumbnailFileStreamEx2(
        input.stream(), static_cast<uint32_t>(size), &thumbnail, &image, &aux, &capture, &exposure,
        properties1.stream(), properties2.stream(), properties3.stream(), imageOutput.stream());
    fuzzing::checkClosed(input);
    fuzzing::checkClosed(properties2);
    fuzzing::checkClosed(properties3);
    fuzzing::checkClosed(imageOutput);
    KV_FUZZ_CHECK(properties1.calls(testing_support::Call::Open) == 0);
    KV_FUZZ_CHECK(terminated(thumbnail.model, sizeof thumbnail.model));
    KV_FUZZ_CHECK(terminated(image.model, sizeof image.model));
    KV_FUZZ_CHECK(terminated(capture.ownerName, sizeof capture.ownerName));
    KV_FUZZ_CHECK(terminated(capture.imageType, sizeof capture.imageType));

    const std::vector<uint16_t> ids = recordIds(properties3.data());
    for (uint16_t id : ids) KV_FUZZ_CHECK(id != PROP_TEXT_11);
    const std::vector<uint16_t> comments = recordIds(properties2.data());
    KV_FUZZ_CHECK(comments.size() <= 1 && (comments.empty() || comments[0] == PROP_TEXT_11));
    if (result == 0 && image.fileType >= KVL_FILE_HEAP_RAW &&
        image.fileType <= KVL_FILE_HEAP_TIFF) {
        KV_FUZZ_CHECK(imageOutput.calls(testing_support::Call::Open) == 0);
        KV_FUZZ_CHECK(aux.head.width == 0 && aux.movieValues[0] == 0);
    }
    return 0;
}
