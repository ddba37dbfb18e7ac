// Whole develops of a tiny JD2 raw file whose camera records are damaged:
// the input patches the concatenation of the sensor geometry (record 66),
// the camera record (67) and the packed colour data (68) of a file the
// engine develops, and may cut each record short (a short record 68 takes
// the engine's default). The file is made anew for every input, created
// and developed at an eighth of full size, as 8-bit rows with and without
// the margin crop, and as a thumbnail from the file's own settings:
// whatever the records say, every develop ends with a status, the file
// stream and the output are closed, and the object is disposed of.
//
// Input: byte 0, bit k cuts record 66 + k to the patch's length; bytes 1
// and 2, the patch's offset into the three records (little-endian); the
// rest, the patch.
#include "deImg.h"
#include "fuzzCameraRecords.h"

namespace {

const fixtures::RawFileOptions &baseOptions() {
    static const fixtures::RawFileOptions options = [] {
        std::vector<uint16_t> samples(64 * 48);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint16_t(100 + (i * 37) % 900);
        return fixtures::jd2DevelopOptions(fixtures::Jd2Record68::Whole, samples);
    }();
    return options;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    const std::optional<fixtures::Bytes> patched = fuzzing::patchedTr2File(
        baseOptions(), data[0], size_t{data[1]} | size_t{data[2]} << 8, data + 3, size - 3);
    if (!patched) return 0; // a record the format cannot carry
    fuzzing::developThreeWays(*patched, DEImg_CreateJD2RawObject, DEImg_DevelopJD2,
                              DEImg_DisposeJD2RawObject, 0);
    return 0;
}
