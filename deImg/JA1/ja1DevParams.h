// The JA1 develop parameters: every filter tap, switch, offset, gain and
// curve record of a develop, derived once from the file's develop-parameter
// table (record 0x0036, 2152 bytes), its shot record (0x102C) and shot
// information (0x102A) and the user's develop record; the colour matrix and
// hue record for the white balance's colour temperature; and the
// white-balance gains by CFA colour index.
//
// The table is read as little-endian signed 16-bit fields named by their
// byte offset: the main table (bytes 0 to 2037) and, from byte 2038, the
// 108-byte chroma-curve table. The preparation works on copies of both and
// changes them where the develop adjusts a record (the chroma-suppression
// gains, the saturation level, the sharpening plateau); the lookup tables
// are built from the changed copies.
#ifndef KV_IMG_JA1_JA1_DEV_PARAMS_H
#define KV_IMG_JA1_JA1_DEV_PARAMS_H

#include "JA1/ja1WbModel.h"
#include "deImg.h"
#include "records/engineStatus.h"

#include <array>
#include <cstdint>

namespace kv::img::ja1 {

constexpr uint32_t kMainTableSize = 2038;
constexpr uint32_t kChromaTableSize = 108;
static_assert(kMainTableSize + kChromaTableSize <= sizeof(TRWDevelopInfo::developParamTable));

// The working copies of the develop-parameter table.
struct DevelopTables {
    std::array<uint8_t, kMainTableSize> main{};
    std::array<uint8_t, kChromaTableSize> chroma{};

    // The signed 16-bit field at a byte offset (0 beyond the table).
    int32_t field(uint32_t offset) const;
    int32_t chromaField(uint32_t offset) const;
    // Stores the low 16 bits of v in the field at a byte offset.
    void setField(uint32_t offset, int32_t v);
};
DevelopTables CopyDevelopTables(const TRWDevelopInfo &info);

// The first 16 bytes of the shot record as eight signed 16-bit values.
using ShotRecord = std::array<int32_t, 8>;
// The shot record of the develop information: false unless its first two
// values are 276 and 1.
bool TakeShotRecord(const TRWDevelopInfo &info, ShotRecord *shot);

// The sensitivity code (shot information byte 4, unsigned) and the gain key
// (byte 8, signed).
int32_t SensitivityCodeOf(const TRWDevelopInfo &info);
int32_t GainKeyOf(const TRWDevelopInfo &info);

// The user's develop parameters the preparation reads.
struct UserDevelopParams {
    int32_t neutral = 0;
    int32_t levelA = 0;
    int32_t matrixLevel = 0;
    int32_t levelB = 0;
    int32_t internalWord = 0;
};
UserDevelopParams UserParamsOf(const EngineDevParamsJA1 &params);

// The sensitivity class of a sensitivity code: 0 up to 160, 1 to 4 in
// steps of 32 up to 288, 5 above.
int32_t SensitivityClass(int32_t sensitivityCode);

// An edge-curve record {h, d, c, b, a, f, e, g} and the luminance gain
// curve's record {plateau, rise code, fall code, end code}.
struct EdgeCurveRecord {
    int32_t h = 0, d = 0, c = 0, b = 0, a = 0, f = 0, e = 0, g = 0;
};
struct LumaGainRecord {
    int32_t plateau = 0, rise = 0, fall = 0, end = 0;
};

// The four edge curves of a sharpness record, in the order the develop
// applies them.
enum EdgeCurve : uint32_t { kEdgeE1 = 0, kEdgeE2 = 1, kEdgeE3 = 2, kEdgeE4 = 3 };

struct StageCoefficients {
    bool median = false;
    bool swap1 = false;
    bool swap2 = false;
    bool directional = false;
    // The directional green's strength, shift and threshold, and the
    // green-swap threshold.
    int32_t k1 = 0;
    int32_t k2 = 0;
    int32_t directionThreshold = 0;
    int32_t swapThreshold = 0;

    std::array<int32_t, 7> lumaHorizontal{};
    std::array<int32_t, 7> lumaVertical{};
    std::array<int32_t, 9> chromaHorizontal{};
    std::array<int32_t, 9> chromaVertical{};

    bool sharpening = false;
    std::array<int32_t, 5> sharpenHorizontal{};
    std::array<int32_t, 4> sharpenVertical{};
    int32_t sharpenVerticalType = 0;
    std::array<int32_t, 7> detailHorizontal{};
    int32_t detailHorizontalType = 0;
    std::array<int32_t, 7> detailVertical{};
    int32_t detailVerticalType = 0;
    std::array<int32_t, 7> edgeVertical{};
    std::array<int32_t, 9> edgeHorizontal{};
    int32_t edgeHorizontalType = 0;
    int32_t fineShift = 0;
    bool detailBranch = false;
    bool fineBranch = false;
    int32_t undershoot = 1024;

    int32_t lumaOffset = 0;
    std::array<int32_t, 3> rgbOffset{};

    // Colour correction of the luminance: gains a (Cr) and b (Cb) and the
    // threshold t (the kernel compares with 32 t).
    int32_t correctionA = 0;
    int32_t correctionB = 0;
    int32_t correctionThreshold = 0;
    int32_t gainCb = 1024;
    int32_t gainCr = 1024;

    int32_t sensitivityClass = 0;
    int32_t chromaRadius = 0;
    int32_t chromaGain1 = 0;
    int32_t chromaGain2 = 0;

    // The records the lookup tables are built from, as byte offsets into
    // the working copies.
    uint32_t sharpnessRecord = 0;
    uint32_t lumaToneRecord = 0;
    uint32_t rgbToneRecord = 0;
    uint32_t saturationRecord = 0;
    uint32_t chromaRecord = 0;         // in the main table
    uint32_t chromaTenFieldRecord = 0; // in the chroma-curve table
    bool chromaTenField = false;
    std::array<EdgeCurveRecord, 4> edgeCurves{};
    LumaGainRecord lumaGain;
};

// Derives the stage coefficients and adjusts the copies: 0, or 0x20140000
// for a code outside its table (filter codes, colour-correction type or
// range, threshold code) or a directional mode whose strength is 0 or whose
// shift leaves the directional green's shifts outside 0..30.
Status PrepareStageCoefficients(DevelopTables *tables, const UserDevelopParams &user,
                                int32_t sensitivityCode, const ShotRecord &shot,
                                StageCoefficients *out);

// The colour matrix (12 signed 16-bit coefficients) and hue record h0..h3
// of a develop.
struct ColourSet {
    std::array<int32_t, 12> matrix{};
    std::array<int32_t, 4> hue{};
};
// The matrix and hue entries of the model for a colour temperature (the
// first entry below the first key, the last from the last key on,
// LerpByDistance between the two keys around it), the hue's h2 and h3
// raised by the shot record's values at bytes 10 and 12, and the neutral
// matrix when neutral is set. 0, or 0x20140000 when the model has no matrix
// or no hue entry.
Status InterpolateColour(const WbModel &model, uint32_t temperature, const ShotRecord &shot,
                         bool neutral, ColourSet *out);

// The white-balance gains by CFA colour index (G1, R, B, G2) of the
// white-balance result's R, G1, G2, B: scaled by the gain key's factor /
// 1024 (keys between the table's are interpolated; a key above 96 or below 0
// leaves them unchanged) and doubled at sensitivity code 288.
std::array<int32_t, 4> WbGainsByCfa(const EngineWbResult &wb, int32_t gainKey,
                                    int32_t sensitivityCode);

} // namespace kv::img::ja1

#endif
