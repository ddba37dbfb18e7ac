// The component framework JC2's stages derive from: the older engines'
// framework in its ten-plane build on the families' shared line rings. A
// component has up to ten output planes, Component0 to Component9, each a
// ring of 32-bit lines whose block is n x w x 4 + 8 zero bytes with the
// lines starting at the first multiple of 8 strictly past the block's
// start; it has ten input slots and pulls its inputs line by line as every
// build of the framework does. There is one CComponent for JC2, and it is
// not JC1's (eight planes on the older rings): the two are different types.
#ifndef KV_IMG_JC2_COMPONENT_H
#define KV_IMG_JC2_COMPONENT_H

#include "older/stageKinds.h"
#include "older/stageNames.h"
#include "older/tenPlaneComponent.h"

#include <array>

namespace kv::img::jc2 {

using CComponent = older::CTenPlaneComponent;
using CComponentLines = older::CSharedRing; // the rings of its components
using older::oddLine;
using older::Status; // what the framework's operations answer

// JC2's stage types; consumers find their inputs by them. The stages JC2
// shares with JC1 keep JC1's numbers; kind 24 is the BC-APC stage here (JC1
// gives that number to its A-APC stage, which JC2 does not have).
enum StageKind : int32_t {
    kKindInterpCircuit = older::kKindInterpCircuit,
    kKindHorLpf = older::kKindHorLpf,
    kKindVHDiff = older::kKindVHDiff,
    kKindSourceReader = older::kKindSourceReader,
    kKindChromaSuppress = older::kKindChromaSuppress,
    kKindMatrix4x3 = older::kKindMatrix4x3,
    kKindColourSystem = older::kKindColourSystem,
    kKindMedian = older::kKindMedian,
    kKindHApc = older::kKindHApc,
    kKindRApc = older::kKindRApc,
    kKindVApc = older::kKindVApc,
    kKindBcApc = 24,
    kKindRgbOutput = older::kKindRgbOutput,
    kKindYMain = older::kKindYMain,
    kKindWhiteBalance = older::kKindWhiteBalance,
    kKindVerLpf = older::kKindVerLpf,
    kKindAFilterInterpLpf = older::kKindAFilterInterpLpf,
    kKindAFilterBody = older::kKindAFilterBody,
    kKindYMix = older::kKindYMix,
    kKindVHInterp = older::kKindVHInterp,
    kKindHNotchLpf = 37,
    kKindVerLpf2 = 38,
};

// The node name of each of the twenty-two stages (the Japanese ones in
// Shift-JIS, older/stageNames.h).
struct StageName {
    StageKind kind;
    const char *name;
};
inline constexpr std::array<StageName, 22> kStageNames = {{
    {kKindInterpCircuit, older::kInterpCircuitName},
    {kKindHorLpf, "HorLpf for A-Filter after V-LPF"},
    {kKindVHDiff, "VHDiff"},
    {kKindSourceReader, "Source Stream Reader"},
    {kKindChromaSuppress, "Chroma Suppress"},
    {kKindMatrix4x3, older::kMatrix4x3Name},
    {kKindColourSystem, older::kColourSystemName},
    {kKindMedian, "Median"},
    {kKindHApc, "H-APC Procs"},
    {kKindRApc, "R-APC Procs"},
    {kKindVApc, "V-APC Procs"},
    {kKindBcApc, "BC-APC Procs"},
    {kKindRgbOutput, older::kRgbOutputStageName},
    {kKindYMain, "YMain Procs"},
    {kKindWhiteBalance, "White Balance"},
    {kKindVerLpf, "VerLpf for A-Filter"},
    {kKindAFilterInterpLpf, "A-Filter Hokan LPF"},
    {kKindAFilterBody, older::kAFilterBodyName},
    {kKindYMix, "Ramen to YMIX"},
    {kKindVHInterp, " hokan VH Proc "},
    {kKindHNotchLpf, "H-Pai-Notch LPF"},
    {kKindVerLpf2, "VerLpf2 for A-Filter"},
}};

// The node name of a kind; null for a kind JC2 has no stage of.
constexpr const char *stageName(int32_t kind) {
    for (const StageName &s : kStageNames)
        if (s.kind == kind) return s.name;
    return nullptr;
}

} // namespace kv::img::jc2

#endif
