// Any bytes as an Exif-TIFF file for KVCode_GetExifTiffThumbnailRaw: the
// directories and strips of the thumbnail are read only where the file holds
// them. On success the output holds exactly the thumbnail's rows; either way
// both streams are left closed.
#include "fuzzHostStream.h"
#include "tqDcd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzing::InputStream input(data, size);
    fuzzing::HostStream output;
    kvlPixmapHead info{};
    uint32_t written = 0;
    const kvlResult result =
        KVCode_GetExifTiffThumbnailRaw(input.stream(), &info, output.stream(), &written);
    fuzzing::checkClosed(input);
    fuzzing::checkClosed(output);
    if (result == 0) {
        KV_FUZZ_CHECK(written == uint32_t{info.width} * info.height * 3);
        KV_FUZZ_CHECK(output.data().size() == written);
    } else {
        KV_FUZZ_CHECK(output.data().empty());
    }
    return 0;
}
