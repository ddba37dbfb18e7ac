// The JD1 pipeline parameter block: the per-develop record of 904 bytes that
// the JD1 engine fills from its unpacked camera parameters (as completed by
// the develop's white balance) and the host's two user levels, with rows
// picked by the shot classes and the levels; and its translation into the
// core's block, whose positions the nodes read.
#ifndef KV_IMG_JD1_PIPELINE_PARAMS_H
#define KV_IMG_JD1_PIPELINE_PARAMS_H

#include "JD1/jd1Records.h"
#include "core/pipelineParams.h"
#include "core/rawInfo.h"
#include "deImg.h"
#include "records/engineStatus.h"
#include "support/byteView.h"

#include <cstddef>
#include <cstdint>

namespace kv::img::jd1 {

// The block's fields in order: positions of i16 values; a field of several
// values is the position of its first.
namespace pp {
enum Field : uint16_t {
    basicStage = 0, // 33 stage parameters
    // The aperture-correction group, handed to the stages as one run.
    ApcGroup = 33,
    apcBaseValue = 33,
    apcLevelValues = 34, // 4, by ISO class
    apcSetValues = 38,   // 4, by the second-level flag
    apcSingleValue = 42,
    apcTables = 43,        // 5 curves of 8
    apcGainPosParams = 83, // 11
    apcGainScale = 94,     // 2
    apcGainNegParams = 96, // 11
    apcGainScale2 = 107,   // 2, the same two values
    apcValues = 109,       // 3
    apcShotValues = 112,   // 9
    apcShotValues2 = 121,  // 4
    apcLevelPair = 125,    // 2
    apcCameraValues = 127, // 3
    ApcGroupEnd = 130,
    preApcCurve = 130,      // 8
    ramenCurve = 138,       // 40
    colorSystemCurve = 178, // 59
    chromaSuppress = 237,   // 31
    chromaSuppress2 = 268,  // 12
    styleValues = 280,      // 8
    colorExtra = 288,       // 3
    toneValues = 291,       // 4
    ramenValues = 295,      // 7
    ycomp = 302,            // 12
    reserved = 314,
    matrix4x3 = 315,         // 12
    temperatureValues = 327, // 3
    interpolation = 330,     // 44
    cameraTail = 374,        // 5
    End = 379,
};
} // namespace pp

constexpr uint32_t kBlockValues = pp::End;
constexpr uint32_t kApcGroupValues = pp::ApcGroupEnd - pp::ApcGroup;
constexpr uint32_t kReservedBytes = 146;
constexpr uint32_t kBlockBytes = 904;

struct PipelineParamBlock {
    int16_t v[kBlockValues];
    uint8_t reserved[kReservedBytes]; // kept zero

    int16_t operator[](uint32_t at) const { return v[at]; }
    // The aperture-correction group: its first value, the others behind it.
    const int16_t *ApcGroup() const { return v + pp::ApcGroup; }
};
static_assert(sizeof(PipelineParamBlock) == kBlockBytes &&
                  2 * kBlockValues + kReservedBytes == kBlockBytes,
              "379 values and 146 reserved bytes make the 904-byte block");

// The block of one develop from the resolved parameters (both user levels),
// the shot values of `info` (maker-note tag 4 entries 2 and 5), the
// thresholds of the packed record (absent: no record attached, the largest
// classes) and the unpacked values. The block is cleared first, reserved
// bytes included. Internal error (2) when the array is smaller than JD1's,
// else 0.
core::Status buildPipelineParams(const EngineDevParamBlock &resolved,
                                 const core::RawInfoBlock &info, ByteView packed,
                                 const int16_t *unpacked, size_t count, PipelineParamBlock &block);

// The core's block from the JD1 block: cleared, then every field the nodes
// read copied to the position of its name; the aperture-correction group is
// taken as one run from its accessor. Positions no JD1 field names stay 0.
void translateToCore(const PipelineParamBlock &block, core::PipelineParamBlock &params);

// Both: the JD1 block of the develop, then the core's block from it (the
// engine's builder as the JD family's stages call it). The JD1 block's
// status.
core::Status buildCoreParams(const EngineDevParamBlock &resolved, const core::RawInfoBlock &info,
                             ByteView packed, const int16_t *unpacked, size_t count,
                             PipelineParamBlock &block, core::PipelineParamBlock &params);

// The core's block alone (buildCoreParams over a JD1 block of its own), as
// the engine's record hook.
inline core::Status buildPipelineBlock(const EngineDevParamBlock &resolved,
                                       const core::RawInfoBlock &info, ByteView packed,
                                       const int16_t *unpacked, size_t count,
                                       core::PipelineParamBlock &params) {
    PipelineParamBlock block;
    return buildCoreParams(resolved, info, packed, unpacked, count, block, params);
}

} // namespace kv::img::jd1

#endif
