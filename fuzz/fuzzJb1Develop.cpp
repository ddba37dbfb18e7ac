// Any bytes as a JB1 file for DEImg_CreateJB1RawObject, and the develops of
// the objects it makes: the default curve points, the white balance alone,
// the 168 x 112 thumbnail from a thumbnail stream made of the input, and
// (when the first byte's bit 0 is set) the quarter size, which decodes the
// sensor data, reduces it to level 1024 and runs the line pass. The first
// byte chooses; the rest is the file, behind which the target puts zero
// bytes and an EOI, so that a lossless JPEG head of either model whose
// tables code 0 with one bit (the seeds') decodes to a whole plane. Every
// stream is left closed, a develop that succeeds writes the size it must,
// and the object unfocuses and disposes of itself.
#include "deImg.h"
#include "fuzzHostStream.h"

namespace {

// Zero bytes for the second model's frame at one bit a sample: 4082 x 2720
// samples.
constexpr size_t kZeroData = size_t{4082} * 2720 / 8;
constexpr size_t kThumbnailBytes = size_t{168} * 112 * 6;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const bool quarter = (data[0] & 1) != 0;
    std::vector<uint8_t> file(data + 1, data + size);
    file.resize(file.size() + kZeroData, 0);
    file.push_back(0xFF);
    file.push_back(0xD9);
    fuzzing::HostStream input(std::move(file));
    DEImgRawObject *object = nullptr;
    const int32_t status = DEImg_CreateJB1RawObject(input.stream(), &object);
    fuzzing::checkClosed(input);
    KV_FUZZ_CHECK((status == 0) == (object != nullptr));
    if (object == nullptr) return 0;

    EngineDevParamsJB1 params{};
    EngineRegionOld region{};
    region.scale = 4096;
    (void)DEImg_DevelopJB1(object, nullptr, DEIMG_SIZE_SCALED, DEIMG_OUTPUT_JB1_CURVES, &params,
                           nullptr, region, nullptr, 0);
    (void)DEImg_DevelopJB1(object, nullptr, DEIMG_SIZE_WB_ONLY, DEIMG_OUTPUT_RGB8, &params, nullptr,
                           region, nullptr, 0);
    fuzzing::checkClosed(input);

    // The thumbnail stream: the input's bytes over and over.
    std::vector<uint8_t> strip(kThumbnailBytes);
    for (size_t i = 0; i < strip.size(); ++i) strip[i] = data[i % size];
    fuzzing::HostStream thumbnail(std::move(strip)), small;
    params = EngineDevParamsJB1{};
    if (DEImg_DevelopJB1(object, thumbnail.stream(), DEIMG_SIZE_THUMBNAIL, DEIMG_OUTPUT_RGB8,
                         &params, small.stream(), region, nullptr, 0) == 0)
        KV_FUZZ_CHECK(small.data().size() == size_t{168} * 112 * 3);
    fuzzing::checkClosed(input);
    fuzzing::checkClosed(thumbnail);
    fuzzing::checkClosed(small);

    if (quarter) {
        fuzzing::HostStream rows;
        if (DEImg_DevelopJB1(object, nullptr, DEIMG_SIZE_QUARTER, DEIMG_OUTPUT_RGB8, &params,
                             rows.stream(), region, nullptr, 0) == 0) {
            // The quarter of either model's image.
            const size_t bytes = rows.data().size();
            KV_FUZZ_CHECK(bytes == size_t{616} * 412 * 3 || bytes == size_t{1016} * 676 * 3);
        }
        fuzzing::checkClosed(input);
        fuzzing::checkClosed(rows);
    }

    KV_FUZZ_CHECK(DEImg_UnFocusJB1RawObject(object) == 0);
    KV_FUZZ_CHECK(DEImg_DisposeJB1RawObject(object) == 0);
    return 0;
}
