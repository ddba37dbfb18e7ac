// Any bytes as the source of KVDevelopReduction: a BMP file, or 8-bit RGB
// rows of a small size, reduced to a size and kind taken from the input's
// last bytes. Both streams are closed afterwards, and a success wrote
// exactly the rows or the BMP file of the output size.
#include "fuzzHostStream.h"
#include "tqDvlp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 5) return 0;
    const uint8_t *tail = data + size - 5;
    static const uint8_t kinds[] = {4, 13, 14, 4};
    kvlPixmapHead in{}, out{};
    in.fileType = (tail[0] & 1) != 0 ? 4 : 13;
    in.width = static_cast<uint16_t>(1 + tail[1] % 128);
    in.height = static_cast<uint16_t>(1 + tail[2] % 128);
    out.fileType = kinds[tail[0] >> 1 & 3];
    out.width = static_cast<uint16_t>(tail[3] % 96);
    out.height = static_cast<uint16_t>(tail[4] % 96);
    out.xResolution = out.yResolution = 300;

    fuzzing::InputStream input(data, size);
    fuzzing::HostStream output;
    const kvlResult result = KVDevelopReduction(input.stream(), in, output.stream(), out);
    fuzzing::checkClosed(input);
    fuzzing::checkClosed(output);
    if (result != 0) return 0;
    const uint64_t rowBytes = uint64_t{out.width} * 3;
    const uint64_t expected =
        out.fileType == 4 ? rowBytes * out.height : 54 + (rowBytes + 3) / 4 * 4 * out.height;
    KV_FUZZ_CHECK(output.data().size() == expected);
    return 0;
}
