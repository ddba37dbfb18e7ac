// Any bytes as a JA1 develop's parameters: the develop-parameter table
// (2146 bytes), the shot record (16 bytes), the sensitivity code and the
// user's levels, padded with zeros. The preparation answers 0 or 0x20140000;
// when it answers 0 the nine tables are built (or the saturation curve is
// refused), and the row kernels that read the table's values (the
// directional green's strength and shift, the chroma suppression's radius
// and gains, the filters' taps) run over rows taken from the input.
#include "JA1/ja1CodeTables.h"
#include "JA1/ja1DevParams.h"
#include "JA1/ja1Luts.h"
#include "JA1/ja1Median.h"
#include "JA1/ja1RowKernels.h"
#include "fuzzHostStream.h"
#include "records/engineStatus.h"
#include "statusNumbers.h"

#include <memory>

using namespace kv::img::ja1;

namespace {

constexpr size_t kTableBytes = kMainTableSize + kChromaTableSize;
constexpr int32_t kRowLength = 40;

int32_t take16(const std::vector<uint8_t> &b, size_t at) {
    return int16_t(uint16_t(b[at] | (b[at + 1] << 8)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<uint8_t> bytes(data, data + std::min<size_t>(size, 8192));
    bytes.resize(std::max<size_t>(bytes.size(), kTableBytes + 16 + 10 + 5 * kRowLength * 2), 0);
    DevelopTables tables;
    std::memcpy(tables.main.data(), bytes.data(), kMainTableSize);
    std::memcpy(tables.chroma.data(), bytes.data() + kMainTableSize, kChromaTableSize);
    ShotRecord shot;
    for (size_t i = 0; i < shot.size(); ++i) shot[i] = take16(bytes, kTableBytes + 2 * i);
    size_t at = kTableBytes + 16;
    const int32_t sensitivity = take16(bytes, at);
    UserDevelopParams user;
    user.levelA = take16(bytes, at + 2) % 3;
    user.matrixLevel = take16(bytes, at + 4) % 3;
    user.levelB = take16(bytes, at + 6) % 3 - 1;
    user.internalWord = take16(bytes, at + 8);
    at += 10;

    StageCoefficients c;
    const kv::img::core::Status prepared =
        PrepareStageCoefficients(&tables, user, sensitivity, shot, &c);
    KV_FUZZ_CHECK(prepared == status::Ok || prepared == status::BadModel);
    if (prepared != status::Ok) return 0;
    auto luts = std::make_unique<LookupTables>();
    const kv::img::core::Status built = BuildLookupTables(tables, c, luts.get());
    KV_FUZZ_CHECK(built == status::Ok || built == status::BadModel);

    std::vector<Sample> rows[9];
    const Sample *ring[9];
    for (int i = 0; i < 9; ++i) {
        rows[i].resize(kRowLength);
        for (int32_t x = 0; x < kRowLength; ++x)
            rows[i][size_t(x)] = Sample(take16(bytes, at + size_t(2 * ((i % 5) * kRowLength + x))));
        ring[i] = rows[i].data();
    }
    std::vector<Sample> a(kRowLength), b(kRowLength), work(2 * kRowLength);
    const kv::img::core::Status green =
        DirectionalGreenRow(ring, 0, 0, kRowLength, c.k1, c.k2, a.data(), b.data());
    KV_FUZZ_CHECK(green == status::Ok || (green == status::BadModel && !c.directional));
    LumaReconstructRow(ring, ring + 3, 0, 1, kRowLength, a.data());
    // The kernels at the processor's widest lane set, as a develop decides
    // it for the table's values.
    const KvLaneSet set = kvProcessorLaneSet();
    LumaHorizontal7Unsigned(ring[0], kRowLength, c.lumaHorizontal, a.data(),
                            TapLanes(set, c.lumaHorizontal));
    LumaVertical7Unsigned(ring, kRowLength, c.lumaVertical, a.data(),
                          TapLanes(set, c.lumaVertical));
    Symmetric9Signed(ring[1], kRowLength, c.chromaHorizontal, 128, a.data(),
                     Symmetric9Lanes(set, c.chromaHorizontal, 128));
    ChromaVertical9Signed(ring, kRowLength, c.chromaVertical, a.data(),
                          ChromaVertical9Lanes(set, c.chromaVertical));
    Sharpen5Signed(ring[2], kRowLength, c.sharpenHorizontal, a.data(),
                   TapLanes(set, c.sharpenHorizontal));
    SharpenVerticalUnsigned(ring, kRowLength, c.sharpenVertical, c.sharpenVerticalType, a.data(),
                            TapLanes(set, c.sharpenVertical));
    Detail7Signed(ring[3], kRowLength, c.detailHorizontal, c.detailHorizontalType, a.data(),
                  TapLanes(set, c.detailHorizontal));
    DetailVerticalUnsigned(ring, kRowLength, c.detailVertical, c.detailVerticalType, a.data(),
                           TapLanes(set, c.detailVertical));
    EdgeVerticalSigned(ring, kRowLength, c.edgeVertical, a.data(),
                       EdgeVerticalLanes(set, c.edgeVertical));
    const int32_t edgeDivisor = PowerOfType(c.edgeHorizontalType);
    Symmetric9Signed(ring[4], kRowLength, c.edgeHorizontal, edgeDivisor, a.data(),
                     Symmetric9Lanes(set, c.edgeHorizontal, edgeDivisor));
    Fine11Signed(ring[0], kRowLength, kFineTaps, c.fineShift, a.data(), set);
    Median5x5Signed(ring, kRowLength, c.median, a.data(), set);
    for (int k = 0; k < 4; ++k)
        OddCurveSigned(rows[k].data(), kRowLength, luts->edge[size_t(k)], set);
    ChromaSuppressionRow(rows[0].data(), rows[1].data(), ring[2], kRowLength, c.chromaRadius,
                         luts->chroma, c.chromaGain1, c.chromaGain2, work.data(), set);
    SharpeningWeightRow(rows[3].data(), ring[4], kRowLength, luts->lumaGain, c.undershoot,
                        c.sharpening);
    ColourFinish f;
    f.rgbOffset = c.rgbOffset;
    f.correctionA = c.correctionA;
    f.correctionB = c.correctionB;
    f.correctionThreshold = c.correctionThreshold;
    f.gainCb = c.gainCb;
    f.gainCr = c.gainCr;
    f.hue = {shot[4], shot[5], shot[6], shot[7]};
    f.rgbTone = &luts->rgbTone;
    f.saturation = &luts->saturation;
    f.lumaTone = &luts->lumaTone;
    std::vector<Sample> r(kRowLength), g(kRowLength), bl(kRowLength);
    FinishColourRow(ring[5], ring[6], ring[7], ring[8], kRowLength, f, r.data(), g.data(),
                    bl.data(), FinishLanes(set, f));
    for (int32_t x = 0; x < kRowLength; ++x)
        KV_FUZZ_CHECK(r[size_t(x)] <= 8191 && g[size_t(x)] <= 8191 && bl[size_t(x)] <= 8191);
    return 0;
}
