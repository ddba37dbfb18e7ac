// Whole develops of a tiny JD1 raw file whose camera records are damaged:
// the input patches the concatenation of the sensor geometry (record 66),
// the camera record (67) and the packed colour data (68, the engine's own
// default record as the file's) of a file the engine develops, and may cut
// each record short (a short record 68 takes the engine's default). The
// sensor data is stored row by row or in slices. The file is made anew for
// every input, created and developed at an eighth of full size, as 8-bit
// rows with and without the margin crop, and as a thumbnail from the file's
// own settings: whatever the records say, every develop ends with a status,
// the file stream and the output are closed, and the object is disposed of.
//
// Input: byte 0, bit k (0 to 2) cuts record 66 + k to the patch's length,
// bit 3 slices the sensor data; bytes 1 and 2, the patch's offset into the
// three records (little-endian); the rest, the patch.
#include "JD1/jd1Records.h"
#include "deImg.h"
#include "fuzzCameraRecords.h"

namespace {

fixtures::RawFileOptions makeOptions(bool sliced) {
    std::vector<uint16_t> samples(64 * 48);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint16_t(100 + (i * 37) % 900);
    fixtures::RawFileOptions options = fixtures::jd1DevelopOptions(samples, sliced);
    const kv::ByteView record = kv::img::jd1::defaultColorData();
    options.recordBytes[68] = fixtures::Bytes(record.data(), record.data() + record.size());
    return options;
}

const fixtures::RawFileOptions &baseOptions(bool sliced) {
    static const fixtures::RawFileOptions rows = makeOptions(false);
    static const fixtures::RawFileOptions slices = makeOptions(true);
    return sliced ? slices : rows;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    const std::optional<fixtures::Bytes> patched =
        fuzzing::patchedTr2File(baseOptions((data[0] & 8) != 0), data[0] & 7,
                                size_t{data[1]} | size_t{data[2]} << 8, data + 3, size - 3);
    if (!patched) return 0; // a record the format cannot carry
    fuzzing::developThreeWays(*patched, DEImg_CreateJD1RawObject, DEImg_DevelopJD1,
                              DEImg_DisposeJD1RawObject, 0);
    return 0;
}
