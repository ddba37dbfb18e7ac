// How the JD engines pick the rows of their level-dependent camera
// parameters: three classes of the shot, formed from the exposure code and
// the ISO code of maker-note tag 4 and compared with thresholds that the
// camera's packed record carries, and the host's two user levels. Both JD
// engines select the same way; only where their records keep the thresholds
// differs.
#ifndef KV_IMG_JD_SHOT_CLASSES_H
#define KV_IMG_JD_SHOT_CLASSES_H

#include "core/rawInfo.h"
#include "support/byteView.h"

#include <cstdint>

namespace kv::img::jd {

// Where a packed record keeps its threshold sets: byte offsets of i16
// values, three for the exposure class, two for the ISO pair class and
// three for the ISO class.
struct ThresholdPlaces {
    uint32_t exposure;
    uint32_t isoPair;
    uint32_t iso;
};

// The exposure table's answer for an exposure code (tag 4 entry 5): the code
// of the first of its 70 entries whose upper bound is at or above the
// exposure code, -1 when none is (a code above 1000).
int32_t exposureStep(int32_t exposureCode);

// The three classes of a shot.
struct ShotClasses {
    uint32_t a; // by exposure: 0 to 2
    uint32_t b; // by ISO, three thresholds: 0 to 2
    uint32_t c; // by ISO, two thresholds: 0 or 1
};

// The classes from the two codes (signed) and the record's thresholds:
// class a is the first j whose exposure threshold lies above the exposure
// step, class b and c the first j whose ISO threshold is at or above
// v = ISO code / 4 + 32 (truncated); each is its largest value when no
// threshold matches. Without a record (an absent view, or one too short to
// hold the thresholds) the classes are 2, 2 and 1.
ShotClasses shotClasses(int32_t exposureCode, int32_t isoCode, ByteView packed,
                        const ThresholdPlaces &places);
// The same from the shot settings of the raw-file information.
ShotClasses shotClasses(const core::RawInfoBlock &info, ByteView packed,
                        const ThresholdPlaces &places);

// Which row of each level-dependent region a develop takes.
struct RowSelectors {
    uint32_t classB;     // rows by class b: 0 to 2
    uint32_t levelBFlag; // 1 when the second user level is 0, else 0
    uint32_t gainPair;   // class b + 3 x second level (0 to 5, else 0): 0 to 17
    uint32_t levelRow;   // 5 x (class c + 2 x class a) + first level index: 0 to 29
    uint32_t toneRow;    // class c + 2 x class a: 0 to 5
};

// The largest value of each selector: the rows a region must hold.
namespace rows {
constexpr uint32_t kClassB = 2;
constexpr uint32_t kLevelBFlag = 1;
constexpr uint32_t kGainPair = 17;
constexpr uint32_t kLevelRow = 29;
constexpr uint32_t kToneRow = 5;
static_assert(kToneRow == 1 + 2 * 2 && kLevelRow == 5 * kToneRow + 4 && kGainPair == 2 + 3 * 5,
              "the largest rows are those of the largest classes and levels");
} // namespace rows

// The selectors of a develop. The first user level -2..2 is the row index
// 0..4 (any other value 2); the second user level counts 0 to 5 (any other
// value 0, with the flag 0 unless the level is 0).
RowSelectors rowSelectors(const ShotClasses &classes, int32_t levelA, int32_t levelB);

} // namespace kv::img::jd

#endif
