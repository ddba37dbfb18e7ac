// Any bytes as the settings a JC2 file gives its luminance, detail and RGB
// output stages and as the planes that reach them: YMIX, BC-APC, H-, V- and
// R-APC, YMain and the RGB output pull a few lines through a small graph in
// either output depth. Byte 0 holds the switches (bit 0 NEUTRAL, bit 1
// 16-bit output, bit 2 LEVEL_B 3 with the detail stages off, bit 3 YMain's
// plain flag), byte 1 the width, byte 2 the lines; then 166 little-endian
// words of the settings (filter level values, Ramen values, Ramen row,
// temperature weights, detail row, YMain level word and colour values) and
// 32-bit samples of the input planes, repeated. Every Process answers 0, 1
// or 96; the index plane and the RGB samples stay in their ranges and
// YMain's luminance is never negative.
#include "JC2/jc2ApcStages.h"
#include "JC2/jc2LuminanceStages.h"
#include "JC2/jc2RgbOutputStage.h"
#include "fuzzHostStream.h"
#include "fuzzJc2Lines.h"
#include "statusNumbers.h"

#include <initializer_list>
#include <vector>

using namespace kv::img::jc2;
using fuzzing::InputLines;
using fuzzing::Sink;
using fuzzing::Words;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    const uint8_t switches = data[0];
    StageSettings s;
    s.develop.neutral = switches & 1;
    const bool exact = (switches & 2) != 0;
    const bool detailOff = (switches & 4) != 0;
    s.develop.levelB = detailOff ? 3 : 0;
    const int32_t width = 1 + data[1] % 40;
    const int32_t lines = 1 + data[2] % 6;
    Words w{data, size, 3};
    for (int16_t &v : s.filterLevelValues.words) v = w.next();
    for (int16_t &v : s.ramenValues.words) v = w.next();
    for (int16_t &v : s.ramenRow.words) v = w.next();
    for (int16_t &v : s.tempValues) v = w.next();
    for (int16_t &v : s.apcParamRow.words) v = w.next();
    for (int16_t &v : s.yMainLevelWord.words) v = w.next();
    for (int16_t &v : s.yMainColorValues.words) v = w.next();
    std::vector<int32_t> samples;
    for (size_t at = w.at; at + 3 < size; at += 4)
        samples.push_back(int32_t(uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 |
                                  uint32_t(data[at + 2]) << 16 | uint32_t(data[at + 3]) << 24));

    InputLines hor(kKindHorLpf, width, 1, 0, samples, 13);
    InputLines body(kKindAFilterBody, width, 1, 1, samples, 13);
    InputLines vh(kKindVHInterp, width, 4, 2, samples, 13);
    InputLines notch(kKindHNotchLpf, width, 1, 6, samples, 13);
    InputLines chroma(kKindChromaSuppress, width, 3, 7, samples, 13);
    InputLines colour(kKindColourSystem, width, 3, 10, samples, 13);
    const int32_t outputSampleSize = exact ? 2 : 1;
    CRamenToYMixComp yMix("Ramen to YMIX", width, lines, 4, 0, outputSampleSize, s);
    CBCApcComp bc("BC-APC Procs", width, lines, 4, s);
    CHApcComp hApc("H-APC Procs", width, lines, 4, s);
    CVApcComp vApc("V-APC Procs", width, lines, 4, s);
    CRApcComp rApc("R-APC Procs", width, lines, 4, s);
    CYMainComp yMain("YMain Procs", width, lines, 4, int16_t((switches >> 3) & 1), outputSampleSize,
                     s);
    CLastStageComp rgb("rgb", width, lines, outputSampleSize);
    Sink sink(3 * width);
    if (detailOff)
        for (CJc2ApcStage *stage : std::initializer_list<CJc2ApcStage *>{&bc, &hApc, &vApc, &rApc})
            stage->setEnabled(0);
    KV_FUZZ_CHECK(yMix.AddInput(&hor) == 0 && yMix.AddInput(&body) == 0 && yMix.AddInput(&vh) == 0);
    KV_FUZZ_CHECK(bc.AddInput(&notch) == 0 && bc.AddInput(&chroma) == 0);
    KV_FUZZ_CHECK(hApc.AddInput(&yMix) == 0 && hApc.AddInput(&bc) == 0);
    KV_FUZZ_CHECK(vApc.AddInput(&notch) == 0 && vApc.AddInput(&bc) == 0);
    KV_FUZZ_CHECK(rApc.AddInput(&notch) == 0 && rApc.AddInput(&bc) == 0);
    for (CComponent *in : std::initializer_list<CComponent *>{&hApc, &rApc, &vApc, &yMix, &colour})
        KV_FUZZ_CHECK(yMain.AddInput(in) == 0);
    KV_FUZZ_CHECK(rgb.AddInput(&colour) == 0 && rgb.AddInput(&yMain) == 0);
    KV_FUZZ_CHECK(sink.AddInput(&rgb) == 0);
    kv::img::core::Status result = sink.Start(0);
    for (int32_t line = 0; result == 0 && line < lines; ++line) {
        if (line > 0) result = sink.RequestLine(line);
        if (result != 0) break;
        const int32_t *index = yMix.LinePointer(0, 2);
        const int32_t *luma = yMain.LinePointer(0, 0);
        const int32_t *out = rgb.LinePointer(0, 0);
        for (int32_t x = 0; x < width; ++x) {
            KV_FUZZ_CHECK(index[x] >= 0 && index[x] < kLumaIndexes);
            KV_FUZZ_CHECK(luma[x] >= 0);
        }
        for (int32_t x = 0; x < 3 * width; ++x)
            KV_FUZZ_CHECK(out[x] >= 0 && out[x] <= (exact ? 65535 : 255));
    }
    KV_FUZZ_CHECK(result == 0 || result == 1 || result == 96);
    return 0;
}
