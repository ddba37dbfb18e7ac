// Any bytes as a camera file for the queries that work on its stream alone:
// KVDevelopGetThinImageSize, KVDevelopGetExtractJpegSize and
// KVDevelopGetAtCaptureThumbnail (as RGB rows, so that a thumbnail made from
// the embedded JPEG runs its whole reduction chain). A success reports sizes
// and a rectangle inside the thumbnail; every stream is left closed.
#include "fuzzHostStream.h"
#include "tqDvlp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int32_t width = -1, height = -1;
    {
        fuzzing::InputStream input(data, size);
        const kvlResult thin = KVDevelopGetThinImageSize(input.stream(), &width, &height);
        fuzzing::checkClosed(input);
        KV_FUZZ_CHECK(thin != 0 ? width == 0 && height == 0 : width < 720 && height >= 0);
        (void)KVDevelopGetExtractJpegSize(input.stream(), &width, &height);
        fuzzing::checkClosed(input);
        KV_FUZZ_CHECK(width >= 0 && width <= 0xFFFF && height >= 0 && height <= 0xFFFF);
    }
    fuzzing::InputStream input(data, size);
    fuzzing::InputStream output(nullptr, 0);
    int32_t thumbnail[2] = {-1, -1}, rectangle[4] = {-1, -1, -1, -1};
    const kvlResult result =
        KVDevelopGetAtCaptureThumbnail(input.stream(), 4, thumbnail, rectangle, output.stream());
    fuzzing::checkClosed(input);
    fuzzing::checkClosed(output);
    if (result == 0) {
        KV_FUZZ_CHECK(rectangle[0] >= 0 && rectangle[0] <= rectangle[1] &&
                      rectangle[1] < thumbnail[0]);
        KV_FUZZ_CHECK(rectangle[2] >= 0 && rectangle[2] <= rectangle[3] &&
                      rectangle[3] < thumbnail[1]);
    }
    return 0;
}
