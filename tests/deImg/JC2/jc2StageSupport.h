// What the tests of JC2's stages share: the older stage tests' helpers
// (a plane behind a host stream with its reader, fixed lines, a sink) on
// JC2's components, and stage settings written word by word.
#ifndef KV_TESTS_JC2_STAGE_SUPPORT_H
#define KV_TESTS_JC2_STAGE_SUPPORT_H

#include "JC2/jc2SourceStages.h"
#include "JC2/jc2StageSettings.h"
#include "laneSets.h"
#include "stageGraphSupport.h"
#include "statusNumbers.h"
#include "support/cpuFeatures.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace jc2_tests {

using namespace kv::img::jc2;
using older_tests::lineOf;
using testing_support::vectorLaneSets;
using FixedLines = older_tests::FixedLinesOf<CComponent>;
using SinkStage = older_tests::SinkStageOf<CComponent>;
using PlaneSource = older_tests::PlaneSourceOf<CSourceStreamReaderComp>;
using Field = std::function<int32_t(int32_t x, int32_t line)>;

// Fixed lines of one plane from a field.
inline FixedLines fieldLines(int32_t kind, int32_t width, const Field &field) {
    return FixedLines(kind, width, 1,
                      [field](int32_t x, int32_t line, int32_t) { return field(x, line); });
}

// Puts a word at a byte of a slice of the develop-parameter table.
template <uint32_t Bytes> void put(TableSlice<Bytes> &slice, uint32_t byte, int32_t value) {
    ASSERT_LT(byte + 1, Bytes);
    slice.words[byte / 2] = int16_t(value);
}

// Settings whose white balance is valid with unit gains (1024).
inline StageSettings validSettings() {
    StageSettings s;
    s.develop.wb.valid = 1;
    for (int32_t i = 0; i < 4; ++i) s.develop.wb.gains[i] = 1024;
    return s;
}

inline void connect(CComponent &consumer, std::initializer_list<CComponent *> inputs) {
    for (CComponent *in : inputs) EXPECT_EQ(consumer.AddInput(in), 0);
}

} // namespace jc2_tests

#endif
