// What the tests of JC1's stages share: the graph helpers of every older
// engine's stage tests with JC1's source reader, and settings written as
// JC1's table holds them.
#ifndef KV_TESTS_OLDER_STAGE_SUPPORT_H
#define KV_TESTS_OLDER_STAGE_SUPPORT_H

#include "JC1/jc1SourceStages.h"
#include "JC1/jc1StageSettings.h"
#include "stageGraphSupport.h"

namespace older_tests {

// The graph helpers on JC1's components.
using SinkStage = SinkStageOf<kv::img::jc1::CComponent>;
using FixedLines = FixedLinesOf<kv::img::jc1::CComponent>;

// A plane stream and JC1's source reader over it.
using PlaneSource = PlaneSourceOf<kv::img::jc1::CSourceStreamReaderComp>;

// Puts a signed 16-bit value at a byte of JC1's develop-parameter table
// into the settings (the stages' tests give their settings as JC1's table
// holds them).
inline void putTableWord(kv::img::jc1::StageSettings &s, uint32_t at, int32_t v) {
    kv::img::jc1::setJc1TableWord(s, at, int16_t(v));
}

} // namespace older_tests

#endif
