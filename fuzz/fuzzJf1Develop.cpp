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
// Input: the JF1 targets' form (fuzzJf1Input.h), with byte 0's bit 5
// lending no grid (else one is lent and marked present), bit 6 lending the
// external LookSet record and bit 7 lending the grid one byte short.
#include "deImg.h"
#include "fuzzCameraRecords.h"
#include "fuzzHostStream.h"
#include "fuzzJf1Input.h"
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

constexpr uint32_t kGridBytes = 3 * 729 * 4;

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
    const std::optional<fuzzing::Jf1Input> in = fuzzing::readJf1Input(data, size);
    if (!in) return 0;
    const uint8_t flags = in->flags;
    const EngineDevParams &params = in->params;
    // The record lent as its own copy, exactly as long as the input says.
    const std::vector<uint8_t> external(in->external, in->external + in->externalLength);
    const uint8_t *rest = in->patch;
    const size_t left = in->patchSize;

    const std::optional<fixtures::Bytes> patched =
        fuzzing::patchedTr2File(baseOptions(), flags & 7, in->offset, rest, left);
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
