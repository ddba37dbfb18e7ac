// Any bytes as the settings a JC2 file gives its colour stages and as the
// planes that reach them: the 4x3 matrix, the chroma suppression and the
// colour-system processing pull a few lines through a small graph in either
// output depth. Byte 0 holds the switches (bit 0 NEUTRAL, bit 1 the median
// off, bit 2 16-bit output, bit 3 the seven-tap low-pass), byte 1 EXPOSURE,
// byte 2 the width, byte 3 the lines; then 109 little-endian words of the
// settings (matrix, level gains, chroma row, chroma values, tone curve,
// black offsets, style entry, tone values) and 32-bit samples of the seven
// input planes, repeated. Every Process answers 0 or 96 (a chroma code
// without a meaning); the curves stay inside their ranges and the
// suppressed differences on multiples of 4.
#include "JC2/jc2ColourStages.h"
#include "JC2/jc2ColourSystemStage.h"
#include "fuzzHostStream.h"
#include "fuzzJc2Lines.h"
#include "statusNumbers.h"

#include <vector>

using namespace kv::img::jc2;
using fuzzing::InputLines;
using fuzzing::Sink;
using fuzzing::Words;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    const uint8_t switches = data[0];
    StageSettings s;
    s.develop.neutral = switches & 1;
    s.develop.medianSwitch = (switches & 2) != 0 ? -1 : 0;
    s.develop.exposure = int8_t(data[1]);
    const int32_t width = 1 + data[2] % 40;
    const int32_t lines = 1 + data[3] % 6;
    Words w{data, size, 4};
    for (int16_t &v : s.colorMatrix) v = w.next();
    for (int16_t &v : s.chromaLevelValues.words) v = w.next();
    for (int16_t &v : s.chromaSuppressRow.words) v = w.next();
    for (int16_t &v : s.chromaValues.words) v = w.next();
    for (int16_t &v : s.toneCurveRecord.words) v = w.next();
    for (int16_t &v : s.colorIsoValues.words) v = w.next();
    for (int16_t &v : s.styleEntry) v = w.next();
    for (int16_t &v : s.toneValues) v = w.next();
    s.headValues.words[0] = (switches & 8) != 0 ? 1 : 0;
    std::vector<int32_t> samples;
    for (size_t at = w.at; at + 3 < size; at += 4)
        samples.push_back(int32_t(uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 |
                                  uint32_t(data[at + 2]) << 16 | uint32_t(data[at + 3]) << 24));

    InputLines vh(kKindVHInterp, width, 4, 0, samples, 7);
    InputLines median(kKindMedian, width, 2, 4, samples, 7);
    InputLines hor(kKindHorLpf, width, 1, 6, samples, 7);
    CMatrix4x3Comp matrix("matrix", width, lines, 4, s);
    CChromaSuppressComp chroma(kChromaSuppressName, width, lines, s);
    CColorSystemComp colour("colour", width, lines, 4, (switches & 4) != 0 ? 2 : 1, s);
    Sink sink(width);
    const kv::img::core::Status exposure = chroma.SetExposure(s.develop.exposure);
    KV_FUZZ_CHECK(exposure == 0 || exposure == 96);
    KV_FUZZ_CHECK(matrix.AddInput(&vh) == 0 && matrix.AddInput(&median) == 0);
    KV_FUZZ_CHECK(chroma.AddInput(&matrix) == 0 && chroma.AddInput(&hor) == 0 &&
                  chroma.AddInput(&vh) == 0);
    KV_FUZZ_CHECK(colour.AddInput(&chroma) == 0 && colour.AddInput(&matrix) == 0);
    KV_FUZZ_CHECK(sink.AddInput(&colour) == 0);
    kv::img::core::Status result = sink.Start(0);
    for (int32_t line = 1; result == 0 && line < lines; ++line) {
        result = sink.RequestLine(line);
        for (int32_t x = 0; result == 0 && x < width; ++x) {
            KV_FUZZ_CHECK(chroma.LinePointer(0, 0)[x] % 4 == 0);
            KV_FUZZ_CHECK(chroma.LinePointer(0, 1)[x] % 4 == 0);
        }
    }
    KV_FUZZ_CHECK(result == 0 || result == 96);
    if (const int32_t *t = colour.toneTable())
        for (int32_t i = 0; i < CColorSystemComp::kToneLevels; ++i)
            KV_FUZZ_CHECK(t[i] >= -512 && t[i] <= 511);
    if (const int32_t *sat = colour.saturationTable())
        for (int32_t i = 0; i < 256; ++i) KV_FUZZ_CHECK(sat[i] >= 0 && sat[i] <= 255);
    return 0;
}
