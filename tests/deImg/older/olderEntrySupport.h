// What the older engines' entry-point tests share: the region record, the
// size word that leads every raw object, the checks every older develop
// entry makes of a request, in the order it makes them, and the develops
// whose every allocation fails in turn.
#ifndef KV_TESTS_OLDER_ENTRY_SUPPORT_H
#define KV_TESTS_OLDER_ENTRY_SUPPORT_H

#include "deImg.h"
#include "failingAllocations.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace older_tests {

// A region at a scale (4096 = full size), with its bounds in the record's
// order; all bounds 0 is the whole crop area.
inline EngineRegionOld region(int16_t scale, int32_t left = 0, int32_t right = 0, int32_t top = 0,
                              int32_t bottom = 0) {
    EngineRegionOld r{};
    r.left = left;
    r.right = right;
    r.top = top;
    r.bottom = bottom;
    r.scale = scale;
    return r;
}

// The raw object's first word, its record's size (24), to spoil it.
inline uint32_t &recordSizeWord(DEImgRawObject *object) {
    return *reinterpret_cast<uint32_t *>(object);
}

// One request to an older develop entry and its answer, before anything is
// opened: a null object first, then the output kind, the size mode, 16-bit
// output at a scaled size and a null output; the white balance alone needs
// no output.
struct RequestCheck {
    const char *what;
    bool nullObject;
    uint32_t mode, kind;
    bool withOutput;
    int32_t expected;
};
inline constexpr RequestCheck kRequestChecks[] = {
    {"null object before everything", true, 99, 5, false, 98},
    {"output kind before size mode", false, 99, 5, true, 96},
    {"size mode before output", false, 99, 4, false, 7},
    {"16-bit at a scaled mode before output", false, 32, 7, false, 96},
    {"16-bit quarter", false, 256, 0x107, true, 96},
    {"16-bit thumbnail", false, 512, 7, true, 96},
    {"null output", false, 0, 4, false, 98},
    {"white balance needs no output, 16-bit or not", false, 7, 7, false, 0},
};

// One develop whose every allocation fails in turn: its size mode, output
// kind, region and the threads it develops on. Each engine's test makes
// the runs (what it unfocuses, creates or disposes of between them).
struct AllocationCase {
    const char *what;
    uint32_t mode, kind;
    EngineRegionOld region;
    const char *threads;
    bool banded() const { return std::strcmp(threads, "1") != 0; }
};

// Runs the develop once for every allocation it makes, that allocation
// failing, and once more without a failure: the develop answers no memory
// (3, or the engine's own number for it, `engineNoMemory`), never an
// exception, and the run that gets all its memory develops. In bands a
// worker that cannot start leaves its bands to the others or to the
// calling thread, so there a failing run may also develop. At least
// `fewest` allocations fail.
inline void expectMemoryFailuresAnswered(const testing_support::FailingRuns &runs,
                                         int32_t engineNoMemory, bool banded, size_t fewest = 3) {
    int32_t succeeded = -1;
    const std::vector<int32_t> answers =
        testing_support::answersWithEachAllocationFailing(runs, &succeeded);
    EXPECT_EQ(succeeded, 0);
    EXPECT_GE(answers.size(), fewest);
    for (size_t n = 0; n < answers.size(); ++n)
        EXPECT_TRUE(answers[n] == 3 || answers[n] == engineNoMemory || (banded && answers[n] == 0))
            << "allocation " << n << " answers " << answers[n];
}

} // namespace older_tests

#endif
