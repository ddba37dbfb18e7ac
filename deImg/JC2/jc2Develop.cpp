/*
 * Supplies the JC2 steps that the shared older develop flow calls through Jc2Hooks, and starts
 * that flow. The hooks work on a copy of the caller's record: resolveCopy replaces its -10 values
 * with ones from the file's properties, applySizeMode overrides settings for small outputs, and
 * runPipeline slices the copy for the stages. Only the white balance travels back to the caller.
 */
#include "JC2/jc2Develop.h"

#include "JC2/jc2Pipeline.h"
#include "JC2/jc2WhiteBalance.h"

#include <utility>

namespace kv::img::jc2 {

namespace {

// A setting of -10 means "take it from the file"; it lies outside every level's valid range, so it
// cannot clash with a real choice.
constexpr int16_t kCameraValue = -10;
constexpr int32_t kSecondColourSpace = 2;

// Bytes of record 0x102D holding the levels at capture.
constexpr uint32_t kLevelAByte = 26, kMatrixLevelByte = 28, kLevelBByte = 30, kToneLevelByte = 84;

struct Jc2Hooks : ObjectHooks {
    using Params = EngineDevParamsJC2;
    static constexpr older::ScaleLevels kScaleLevels = jc2::kScaleLevels;
    static constexpr older::ProgressPoints kProgress{1, 2, 3};
    static constexpr older::CancelPoint kCancelPoint = older::CancelPoint::AfterPlanes;
    static constexpr uint32_t kOptionalHooks = older::optional_hook::DecodeAside;

    static void prepareCallerRecord(Params &p) { jc2::prepareCallerRecord(p); }
    static Status resolveCopy(Block &block, Params &copy) { return jc2::resolveCopy(block, copy); }

    // The white balance gets the plane through a callback, so the full plane is asked for only if
    // SetUpWhiteBalance calls it. The result lands in copy.wb, which writeBack later reads.
    static Status setWhiteBalance(older::PlaneSource<Jc2Hooks> &planes, Params &copy) {
        return SetUpWhiteBalance(planes.block(), copy.wbMode, copy.clickX, copy.clickY, copy.wb,
                                 [&](kvlStream **plane) { return planes.full(false, plane); });
    }

    // The resolved levels stay in the copy, so the caller's -10s survive and are resolved afresh
    // if the record is used for another file.
    static void writeBack(Params &caller, const Params &copy) { caller.wb = copy.wb; }
    static void applySizeMode(Params &copy, uint32_t sizeMode) {
        jc2::applySizeMode(copy, sizeMode);
    }

    static Status decodePlane(kvlStream **out, kvlStream *source, Block &block) {
        return DecodeRawPlane(out, source, block);
    }
    static Status makeGeometry(Block &block, uint32_t level, PlaneGeometry *g) {
        return MakePlaneGeometry(block, level, g);
    }
    static Status reducePlane(kvlStream **out, kvlStream *full, const PlaneGeometry &g,
                              Block &block, uint32_t level) {
        return ReducePlane(out, full, g, block, level);
    }

    static Status beginDecodeAside(older::PlaneDecodeAside &aside, kvlStream *source,
                                   Block &block) {
        return aside.Begin(source, block, kPlaneRules);
    }

    // The slice is taken here, so it carries whatever the earlier hooks have put in the copy.
    static Status runPipeline(kvlStream *plane, const PlaneGeometry &g, Block &block,
                              const Params &copy, int32_t kind, kvlStream *target, kvlStream *host,
                              KvLaneSet lanes, older::DecodingRows decoding) {
        return RunDevelopPipeline(plane, devParamsCopyOf(copy), g, block, kind, target, host, lanes,
                                  decoding);
    }
};

} // namespace

void prepareCallerRecord(EngineDevParamsJC2 &p) { older::resetCallerRecord(p); }

// Does no range check and answers Ok even for odd values; tableRowsOf is what refuses a level or
// colour space outside its tables.
Status resolveCopy(RawPropertyBlock &block, EngineDevParamsJC2 &copy) {
    const auto space = older::propertySlot(block, tag::ColourSpace).withOrder(hostByteOrder);
    // A missing word defaults to 1 here, so only a word that is present and 0 gets rewritten.
    if (space.u16(0).value_or(1) == 0) (void)space.putU16(0, 1);
    const bool second = space.u16(0).value_or(0) == kSecondColourSpace;
    resolveWbMode(block, copy);
    const auto settings =
        older::propertySlot(std::as_const(block), tag::CameraSettings).withOrder(hostByteOrder);
    // The record is packed: its fields are read and written by value.
    auto level = [&](int16_t value, uint32_t at) -> int16_t {
        if (value != kCameraValue) return value;
        // A missing word counts as level 0. The cast restores the sign: a stored 0xFFFE becomes
        // -2.
        return second ? 0 : int16_t(settings.u16(at).value_or(0));
    };
    copy.levelA = level(copy.levelA, kLevelAByte);
    copy.matrixLevel = level(copy.matrixLevel, kMatrixLevelByte);
    copy.levelB = level(copy.levelB, kLevelBByte);
    copy.toneLevel = level(copy.toneLevel, kToneLevelByte);
    // Only the -10 is replaced: a caller's explicit index stands even when it differs from the
    // file's, though the levels above still follow the file's space.
    if (copy.colorSpace == kCameraValue) copy.colorSpace = second ? 1 : 0;
    return status::Ok;
}

void applySizeMode(EngineDevParamsJC2 &copy, uint32_t sizeMode) {
    if (sizeMode == older::size_mode::Scaled || sizeMode == older::size_mode::Quarter)
        copy.neutral = 0;
    if (sizeMode == older::size_mode::Thumbnail) {
        copy.internalWord = -1;
        // This replaces any level the caller or the file gave; tableRowsOf accepts 3 and maps it
        // to row 2.
        copy.levelB = 3;
    }
}

Status DevelopJC2(RawRecord *record, uint32_t sizeMode, uint32_t outputKind,
                  EngineDevParamsJC2 *params, kvlStream *output, const EngineRegionOld &region,
                  DEImgCancelFn cancel, uintptr_t cancelArgument) {
    return older::DevelopOlder<Jc2Hooks>(
        record, {sizeMode, outputKind, output, region, cancel, cancelArgument}, params);
}

} // namespace kv::img::jc2
