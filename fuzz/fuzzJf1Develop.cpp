// Whole develops of a tiny JF1 raw file whose camera records are damaged,
// with a develop record of the input's settings and the blocks such a
// record lends by handle: the input patches the concatenation of the sensor
// geometry (record 66), the camera record (67) and the packed colour data
// (68) of a file the engine develops, and may cut each record short. The
// file is made anew for every input, created and developed at an eighth of
// full size, as 8-bit rows with and without the margin crop, and as a
// thumbnail. The record may lend a 3D grid (made of the patch's bytes, of
// its full length or one byte short) and an external LookSet record of the
// input's bytes and length. Whatever the records, settings and lent blocks
// say, every develop ends with a status, the file stream and the output are
// closed, and the object is disposed of.
//
// Input (the form of the JF1 record targets): byte 0, bit k (0 to 2) cuts
// record 66 + k to the patch's length, bit 3 marks the develop record
// valid, bit 4 sets the neutral switch, bit 5 lends no grid (else one is
// lent and marked present), bit 6 lends the external LookSet record, bit 7 lends the grid
// one byte short; bytes 1 and 2, the patch's offset into the three records
// (little-endian); 20 i16 settings (little-endian, in the order of
// kSettings); a u16 length and that many bytes of external LookSet record;
// the rest, the patch.
#include "deImg.h"
#include "fuzzCameraRecords.h"
#include "fuzzHostStream.h"
#include "tqParse.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

const fixtures::RawFileOptions &baseOptions() {
    static const fixtures::RawFileOptions options = [] {
        std::vector<uint16_t> samples(64 * 48);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint16_t(600 + (i * 37) % 900);
        return fixtures::jf1DevelopOptions(fixtures::model::kJF1[0], samples);
    }();
    return options;
}

// The block fields the settings fill, in input order.
constexpr size_t kSettings[] = {
    offsetof(EngineDevParamBlock, wbMode),
    offsetof(EngineDevParamBlock, colorTemperature),
    offsetof(EngineDevParamBlock, wbShiftCross),
    offsetof(EngineDevParamBlock, wbShiftTemp),
    offsetof(EngineDevParamBlock, styleMode),
    offsetof(EngineDevParamBlock, levelA),
    offsetof(EngineDevParamBlock, preset),
    offsetof(EngineDevParamBlock, colorSpace),
    offsetof(EngineDevParamBlock, toneLevel),
    offsetof(EngineDevParamBlock, matrixLevel),
    offsetof(EngineDevParamBlock, levelB),
    offsetof(EngineDevParamBlock, exposure),
    offsetof(EngineDevParamBlock, toneCurves[0].count),
    offsetof(EngineDevParamBlock, toneCurves[1].count),
    offsetof(EngineDevParamBlock, toneCurves[2].count),
    offsetof(EngineDevParamBlock, altOption1),
    offsetof(EngineDevParamBlock, altOption2),
    offsetof(EngineDevParamBlock, lookSet),
    offsetof(EngineDevParamBlock, selectedLookSet),
    offsetof(EngineDevParamBlock, clickWb.valid),
};
constexpr size_t kSettingCount = sizeof kSettings / sizeof kSettings[0];
constexpr uint32_t kGridBytes = 3 * 729 * 4;

void setWord(EngineDevParamBlock &block, size_t offset, int32_t value) {
    std::memcpy(reinterpret_cast<uint8_t *>(&block) + offset, &value, sizeof value);
}

// A block lent through the kit's handle table for one input, of a length
// (0: unknown), given back at the end.
class Loan {
public:
    Loan(const void *bytes, uint32_t length) {
        if (kvParseRegisterAddressSized(const_cast<void *>(bytes), length, &handle_) != 0)
            handle_ = 0;
    }
    ~Loan() {
        if (handle_ != 0) KV_FUZZ_CHECK(kvParseReleaseAddress(handle_) == 0);
    }
    Loan(const Loan &) = delete;
    Loan &operator=(const Loan &) = delete;
    uint32_t handle() const { return handle_; }

private:
    uint32_t handle_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    constexpr size_t kHead = 3 + 2 * kSettingCount + 2;
    if (size < kHead) return 0;
    const uint8_t flags = data[0];
    const size_t offset = size_t{data[1]} | size_t{data[2]} << 8;
    EngineDevParams params{};
    params.valid = (flags & 8) != 0 ? 1 : 0;
    params.block.neutral = (flags >> 4) & 1;
    for (size_t k = 0; k < kSettingCount; ++k) {
        int16_t v;
        std::memcpy(&v, data + 3 + 2 * k, 2);
        setWord(params.block, kSettings[k], v);
    }
    const uint8_t *rest = data + kHead;
    size_t left = size - kHead;
    const size_t externalLength =
        std::min<size_t>(left, size_t{data[kHead - 2]} | size_t{data[kHead - 1]} << 8);
    // The record lent as its own copy, exactly as long as the input says.
    const std::vector<uint8_t> external(rest, rest + externalLength);
    rest += externalLength;
    left -= externalLength;

    const std::optional<fixtures::Bytes> patched =
        fuzzing::patchedTr2File(baseOptions(), flags & 7, offset, rest, left);
    if (!patched) return 0; // a record the format cannot carry

    // The grid: the patch's bytes over and over (zeros without a patch).
    std::vector<uint8_t> grid(kGridBytes, 0);
    for (size_t i = 0; left != 0 && i < grid.size(); ++i) grid[i] = rest[i % left];
    const Loan gridLoan(grid.data(), (flags & 0x80) != 0 ? kGridBytes - 1 : kGridBytes);
    const Loan recordLoan(external.empty() ? grid.data() : external.data(),
                          uint32_t(external.size()));

    fuzzing::InputStream input(patched->data(), patched->size());
    DEImgRawObject *object = nullptr;
    (void)DEImg_CreateJF1RawObject(input.stream(), &object);
    fuzzing::checkClosed(input);
    if (object == nullptr) return 0;
    const struct {
        int32_t mode, scale, kind;
    } develops[] = {{0, 512, DEIMG_OUTPUT_RGB8},
                    {0, 512, DEIMG_OUTPUT_RGB8_WHOLE},
                    {1, 4096, DEIMG_OUTPUT_RGB8}};
    for (const auto &d : develops) {
        EngineDevParams request = params;
        if ((flags & 0x20) == 0) {
            request.block.lookSetItemValue = 1;
            request.block.lookTable = gridLoan.handle();
        }
        if ((flags & 0x40) != 0) request.block.externalLookSet = recordLoan.handle();
        EngineRegion region{};
        region.version = 2;
        region.scale = d.scale;
        fuzzing::HostStream output;
        (void)DEImg_DevelopJF1(object, d.mode, region, d.kind, &request, output.stream());
        fuzzing::checkClosed(input);
        KV_FUZZ_CHECK(!output.isOpen());
    }
    KV_FUZZ_CHECK(DEImg_DisposeJF1RawObject(object) == 0);
    return 0;
}
