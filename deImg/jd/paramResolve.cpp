/*
 * Completes a develop record in place: JD sources fill the settings marked -10 first, then the
 * core resolves and bounds the rest. The preset has to be settled before its triple is looked up.
 */
#include "jd/paramResolve.h"

#include "core/paramResolve.h"
#include "support/fixedWidth.h"

#include <cstring>

namespace kv::img::jd {

namespace {

constexpr int32_t kAtCapture = -10;
constexpr int32_t kMaxLevelB = 5;

template <size_t N> uint16_t wordOf(const uint8_t (&payload)[N], uint32_t n) {
    return core::payloadWord(payload, N, n);
}

bool within(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

} // namespace

PresetTriple presetTriple(const core::RawInfoBlock &info, int32_t preset) {
    // Preset 7 reads words 19, 20 and 21; an outside value such as 9 falls back to preset 1 and
    // words 1, 2 and 3.
    const uint32_t p = uint32_t(within(preset, kFirstPreset, kLastPreset) ? preset : kFirstPreset);
    return {kvParseSigned16(wordOf(info.record69, 3 * p - 2)),
            kvParseSigned16(wordOf(info.record69, 3 * p - 1)), wordOf(info.record69, 3 * p)};
}

core::Status resolveParamsJD(const core::RawInfoBlock &info, EngineDevParams &record) {
    EngineDevParamBlock &b = record.block;
    if (record.valid != 1) {
        core::takeAllAtCapture(b);
        // Marked rather than set, so the lookup below takes the camera's preset.
        b.preset = kAtCapture;
        b.styleMode = b.altOption1 = b.altOption2 = 0;
    }
    // Clears leftover values from a click block not marked valid.
    if (b.clickWb.valid == 0) std::memset(&b.clickWb, 0, sizeof b.clickWb);

    if (b.preset == kAtCapture) b.preset = wordOf(info.wbAtCapture, 10);
    if (!within(b.preset, kFirstPreset, kLastPreset)) b.preset = kFirstPreset;
    const PresetTriple triple = presetTriple(info, b.preset);
    if (b.colorSpace == kAtCapture) b.colorSpace = triple.colorSpace;
    if (b.toneLevel == kAtCapture) b.toneLevel = triple.toneLevel;
    if (b.matrixLevel == kAtCapture) b.matrixLevel = triple.matrixLevel;
    if (b.levelB == kAtCapture) b.levelB = wordOf(info.wbAtCapture, 2);

    // The style mode and its options pass as given: the core's step would
    // resolve them.
    const int32_t styleMode = b.styleMode, option1 = b.altOption1, option2 = b.altOption2;
    // Comes after the JD lookups, so that their fields are filled before the core's step sees
    // them.
    core::takeValuesAtCapture(info, b);
    b.styleMode = styleMode;
    b.altOption1 = option1;
    b.altOption2 = option2;

    core::boundSharedSettings(b);
    // Out of range resets to 0 instead of clamping: 6 becomes 0, not 5.
    if (!within(b.levelB, 0, kMaxLevelB)) b.levelB = 0;
    return {};
}

} // namespace kv::img::jd
