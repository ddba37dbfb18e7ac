/*
 * Plugs JC1's own decisions into the older engines' shared develop flow. The entry points at the
 * end only instantiate the shared templates with Jc1Hooks, whose static functions settle camera
 * values, white balance, size-mode overrides, planes and the pipeline call. The hooks work on a
 * copy of the caller's parameters, and what one leaves there the next relies on: setWhiteBalance
 * indexes the preset record with the mode that resolveCopy has checked.
 */
#include "JC1/jc1Develop.h"

#include "JC1/jc1Pipeline.h"
#include "JC1/jc1Plane.h"
#include "older/planeGeometry.h"
#include "older/trwSensorDecoder.h"

namespace kv::img::jc1 {

using older::CancelPoint;
using older::ClickWhiteBalance;
using older::CreateOlderRawObject;
using older::DevelopOlder;
using older::DisposeOlderRawObject;
using older::kCameraValue;
using older::kFullLevel;
using older::kRawRecordTag;
using older::MakePlaneGeometry;
using older::PlaneDecodeAside;
using older::PlaneGeometry;
using older::PlaneSource;
using older::ProgressPoints;
using older::ReplaceStreamOfOlderRaw;
using older::ScaleLevels;
using older::status;
using older::Status;
using older::UnFocusOlderRawObject;
namespace optional_hook = older::optional_hook;
using older::propertySlot;
using older::resetCallerRecord;
namespace size_mode = older::size_mode;

namespace {

constexpr int32_t kClickMode = -1;

// Signed word at a byte of a record of the block (host order).
int32_t blockI16(const RawPropertyBlock &block, uint16_t tag, size_t at) {
    // A word that cannot be read counts as 0, so callers get no sign of a short record. The cast
    // restores the sign: 0xFFFF gives -1.
    return int16_t(propertySlot(block, tag).withOrder(hostByteOrder).u16(at).value_or(0));
}
int32_t blockU16(const RawPropertyBlock &block, uint16_t tag, size_t at) {
    return propertySlot(block, tag).withOrder(hostByteOrder).u16(at).value_or(0);
}

// A WB mode the records can serve: -1 to 6, or 15 and 16 with gains given.
bool wbModeServed(int32_t wbMode, bool gainsGiven) {
    // Modes 15 and 16 have no preset to fall back on, so they pass only when gains came with them.
    return (wbMode >= kClickMode && wbMode <= 6) || ((wbMode == 15 || wbMode == 16) && gainsGiven);
}

struct Jc1Hooks {
    using Block = RawPropertyBlock;
    using Params = EngineDevParamsJC1;
    static constexpr uint32_t kRecordTag = kRawRecordTag;
    static constexpr ScaleLevels kScaleLevels{2730, 1365, 512};
    static constexpr ProgressPoints kProgress{3, 0, 0};
    static constexpr CancelPoint kCancelPoint = CancelPoint::BeforePlanes;
    static constexpr uint32_t kOptionalHooks = optional_hook::DecodeAside;

    static Status readBlock(kvlStream *source, Block &block) {
        return ReadRawProperties(&block, source);
    }

    static void prepareCallerRecord(Params &p) { resetCallerRecord(p); }

    // Puts in the camera's values for -10 (the caller's record keeps -10).
    // The WB mode comes from an unsigned word of the file, so it is
    // answered apart: a file may hold any number there.
    static Status resolveCopy(const Block &block, Params &copy) {
        int32_t wbMode = copy.wbMode;
        // Read unsigned on purpose: a file word of 0xFFFF becomes 65535 and is refused below,
        // where a signed read would give -1 and start the click mode.
        if (wbMode == kCameraValue) wbMode = blockU16(block, 0x102A, 14);
        // The record is packed: its fields are read and written by value.
        auto level = [&](int16_t value, size_t at) {
            // Only a field holding the camera marker is replaced; any other value from the caller
            // passes through unchanged.
            return value == kCameraValue ? int16_t(blockI16(block, 0x102D, at)) : value;
        };
        copy.levelA = level(copy.levelA, 26);
        copy.matrixLevel = level(copy.matrixLevel, 28);
        copy.levelB = level(copy.levelB, 30);
        copy.toneLevel = level(copy.toneLevel, 84);
        // The check comes before the mode is narrowed to 16 bits, since 65535 would turn into -1
        // there.
        if (!wbModeServed(wbMode, copy.wb.valid != 0)) return status::BadArgument;
        copy.wbMode = int16_t(wbMode);
        return status::Ok;
    }

    // Given gains are kept, the click mode measures the full-size plane, any
    // other mode takes its preset of record 0x10A9.
    static Status setWhiteBalance(PlaneSource<Jc1Hooks> &planes, Params &copy) {
        if (copy.wb.valid != 0) return status::Ok;
        // The click is measured on the full plane whatever size is being developed, so the
        // geometry is made for the full level too and not taken from the develop's own level.
        if (copy.wbMode == kClickMode) {
            kvlStream *full = nullptr;
            if (const Status err = planes.full(false, &full); !err.ok()) return err;
            PlaneGeometry g;
            if (const Status err = MakePlaneGeometry(planes.block(), kFullLevel, &g, kPlaneRules);
                !err.ok())
                return err;
            return ClickWhiteBalance(full, g, copy.wb, copy.clickX, copy.clickY);
        }
        // Presets are four 16-bit gains each, 8 bytes apart after a 2-byte start: mode 3, gain 1
        // lies at 2 + 24 + 2 = 28. The mode is 0 to 6 here, because -1 was handled above and 15
        // and 16 are accepted only with valid gains, which return at the top.
        for (uint32_t i = 0; i < 4; ++i)
            copy.wb.gains[i] =
                blockU16(planes.block(), 0x10A9, 2 + 8 * size_t(copy.wbMode) + 2 * i);
        // Marks the gains as present; the flag travels with them when writeBack copies the whole
        // white-balance part.
        copy.wb.valid = 1;
        return status::Ok;
    }

    // The resolved mode and levels and the size-mode overrides stay in the copy, so the caller's
    // record keeps its camera markers.
    static void writeBack(Params &caller, const Params &copy) { caller.wb = copy.wb; }

    // Overrides what the caller asked for, in the copy alone. A size mode not named here changes
    // nothing.
    static void applySizeMode(Params &copy, uint32_t sizeMode) {
        if (sizeMode == size_mode::Scaled || sizeMode == size_mode::Quarter) copy.neutral = 0;
        if (sizeMode == size_mode::Thumbnail) {
            copy.internalWord = -1;
            copy.levelB = 3;
        }
    }

    // Decoding, geometry, reduction and the decode aside all take the same kPlaneRules, as does
    // the click measurement. Change them together, or a plane and the geometry describing it may
    // disagree.
    static Status decodePlane(kvlStream **out, kvlStream *source, Block &block) {
        return DecodeRawPlane(out, source, block, kPlaneRules);
    }
    static Status makeGeometry(Block &block, uint32_t level, PlaneGeometry *g) {
        return MakePlaneGeometry(block, level, g, kPlaneRules);
    }
    static Status reducePlane(kvlStream **out, kvlStream *full, const PlaneGeometry &g,
                              Block &block, uint32_t level) {
        return ReducePlane(out, full, g, block, level, kPlaneRules);
    }

    static Status beginDecodeAside(PlaneDecodeAside &aside, kvlStream *source, Block &block) {
        return aside.Begin(source, block, kPlaneRules);
    }

    static Status runPipeline(kvlStream *plane, const PlaneGeometry &g, Block &block,
                              const Params &copy, int32_t kind, kvlStream *target, kvlStream *host,
                              KvLaneSet lanes, older::DecodingRows decoding) {
        return RunDevelopPipeline(plane, g, block, copy, kind, target, host, lanes, decoding);
    }
};

} // namespace

Status CreateJC1RawObject(kvlStream *source, RawRecord **out) {
    return CreateOlderRawObject<Jc1Hooks>(source, out);
}

Status UnFocusJC1RawObject(RawRecord *record) { return UnFocusOlderRawObject<Jc1Hooks>(record); }

Status DisposeJC1RawObject(RawRecord *record) { return DisposeOlderRawObject<Jc1Hooks>(record); }

Status ReplaceStreamOfJC1Raw(RawRecord *record, kvlStream *source) {
    return ReplaceStreamOfOlderRaw<Jc1Hooks>(record, source);
}

// The request is filled by position, and sizeMode and outputKind have the same type, so swapping
// them would still compile. The parameters go separately because the flow also writes to them,
// through prepareCallerRecord and writeBack.
Status DevelopJC1(RawRecord *record, uint32_t sizeMode, uint32_t outputKind,
                  EngineDevParamsJC1 *params, kvlStream *output, const EngineRegionOld &region,
                  DEImgCancelFn cancel, uintptr_t cancelArgument) {
    return DevelopOlder<Jc1Hooks>(
        record, {sizeMode, outputKind, output, region, cancel, cancelArgument}, params);
}

} // namespace kv::img::jc1
