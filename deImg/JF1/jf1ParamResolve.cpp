// The host's develop record completed against the camera's settings at
// capture and bounded to the JF1 engine's ranges.
#include "JF1/jf1Params.h"
#include "core/paramResolve.h"
#include "support/fixedWidth.h"

#include <cstring>

namespace kv::img::jf1 {

namespace {

constexpr int32_t kAtCapture = -10;
constexpr int32_t kCurvePoints = 12;
// The LookSet style at capture: the u16 at byte 20 of the white-balance
// record at capture (property record 34).
constexpr uint32_t kLookSetAtCaptureByte = 20;

bool within(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

bool knownLookSet(int32_t v) {
    return v == lookset::External || within(v, kFirstUserLookSet, kLastUserLookSet) ||
           within(v, lookset::FirstPreset, lookset::Alternative);
}

} // namespace

core::Status resolveParams(const core::RawInfoBlock &info, EngineDevParams &record) {
    EngineDevParamBlock &b = record.block;
    if (record.valid != 1) {
        b.neutral = b.developRecord = b.clickWb.valid = 0;
        b.wbMode = kAtCapture;
        b.clickPoint = 0;
        b.colorTemperature = b.wbShiftCross = b.wbShiftTemp = b.styleMode = b.levelA = kAtCapture;
        b.preset = b.colorSpace = b.toneLevel = b.matrixLevel = b.levelB = kAtCapture;
        b.reserved76 = b.exposure = b.internalWord = b.reservedWord = 0;
        b.toneCurves[0].count = b.toneCurves[1].count = b.toneCurves[2].count = 0;
        b.altOption1 = b.altOption2 = b.lookSet = kAtCapture;
        b.lookSetItemValue = 0;
        b.lookTable = 0;
    }
    if (b.clickWb.valid == 0) std::memset(&b.clickWb, 0, sizeof b.clickWb);

    // The camera's values at capture; the preset word keeps -10.
    core::takeValuesAtCapture(info, b);
    if (b.lookSet == kAtCapture)
        b.lookSet = ByteView(info.wbAtCapture, sizeof info.wbAtCapture)
                        .u16(kLookSetAtCaptureByte)
                        .value_or(0);

    // Range checks; the white-balance mode and the preset stay as they are.
    b.colorTemperature = b.colorTemperature < 2800    ? 2800
                         : b.colorTemperature > 10000 ? 10000
                                                      : b.colorTemperature;
    if (!within(b.wbShiftCross, -9, 9)) b.wbShiftCross = 0;
    if (!within(b.wbShiftTemp, -9, 9)) b.wbShiftTemp = 0;
    if (b.styleMode != 0 && b.styleMode != 5) b.styleMode = 0;
    if (!within(b.levelA, -4, 4)) b.levelA = 0;
    if (!within(b.colorSpace, 1, 2)) b.colorSpace = 1;
    if (!within(b.toneLevel, -4, 4)) b.toneLevel = 0;
    if (!within(b.matrixLevel, -4, 4)) b.matrixLevel = 0;
    if (!within(b.levelB, 0, 7)) b.levelB = 0;
    if (!within(b.exposure, -20, 20)) b.exposure = 0;
    if (!within(b.altOption1, 0, 4)) b.altOption1 = 0;
    if (!within(b.altOption2, 0, 4)) b.altOption2 = 0;
    if (!knownLookSet(b.lookSet)) b.lookSet = lookset::FirstPreset;
    // A curve holds at most twelve points, whoever gave its count.
    for (EngineToneCurve &curve : b.toneCurves) curve.count = kvClamp(curve.count, 0, kCurvePoints);
    return {};
}

} // namespace kv::img::jf1
