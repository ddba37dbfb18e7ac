#include "core/stageGraph.h"

#include "core/antiAliasNodes.h"
#include "core/apcNodes.h"
#include "core/chromaSuppressNode.h"
#include "core/colorSystemNode.h"
#include "core/interpolationNodes.h"
#include "core/lumaMixNodes.h"
#include "core/matrixNodes.h"
#include "core/reducedPathNodes.h"
#include "core/sourceStreamReader.h"
#include "core/whiteBalanceNode.h"

#include <initializer_list>

namespace kv::img::core {

namespace {

constexpr char kChromaSuppressName[] = "Chroma Suppress";
// The median stage's mode as built; the stage takes the develop's own on
// every call.
constexpr uint16_t kMedianModeAsBuilt = 1;
// "HorLpf for A-Filter after V-LPF": a [1 2 1] kernel, no division.
constexpr int32_t kHorLpfTaps = 3;
constexpr int32_t kHorLpfKernel[kHorLpfTaps] = {1, 2, 1};

// The classes of the 8-bit and the 16-bit stage sets: C<stage>Node8 and
// C<stage>Node16; only the 8-bit set has the reduced-path stages.
#define KV_STAGE_SET(bits, reducedPath)                                                            \
    struct Set##bits {                                                                             \
        using WhiteBalance = CWhiteBalanceNode##bits;                                              \
        using VHInterp = CVHInterpNode##bits;                                                      \
        using VHDiff = CVHDiffNode##bits;                                                          \
        using InterpCircuit = CInterpCircuitNode##bits;                                            \
        using MedianCrCb = CMedianCrCbNode##bits;                                                  \
        using Matrix4x3 = CMatrix4x3Node##bits;                                                    \
        using ChromaSuppress = CChromaSuppressNode##bits;                                          \
        using ColorSystem = CColorSystemNode##bits;                                                \
        using VerLpf = CVerLpfNode##bits;                                                          \
        using VerLpf2 = CVerLpf2Node##bits;                                                        \
        using HorLpf = CHorLpfNode##bits;                                                          \
        using AFilterInterpLpf = CAFilterInterpLpfNode##bits;                                      \
        using HorNotchLpf = CHorNotchLpfNode##bits;                                                \
        using AFilterBody = CAFilterBodyNode##bits;                                                \
        using RamenToYMix = CRamenToYMixNode##bits;                                                \
        using YMain = CYMainNode##bits;                                                            \
        using YComp = CYCompNode##bits;                                                            \
        using HApc = CHApcNode##bits;                                                              \
        using RApc = CRApcNode##bits;                                                              \
        using AApc = CAApcNode##bits;                                                              \
        using VApc = CVApcNode##bits;                                                              \
        using BCApc = CBCApcNode##bits;                                                            \
        using ApcGain = CApcGainNode##bits;                                                        \
        static constexpr bool kReducedPath = reducedPath;                                          \
    }
KV_STAGE_SET(8, true);
KV_STAGE_SET(16, false);
#undef KV_STAGE_SET

// Every stage of a develop, in the order they are built.
struct Stages {
    CImgProc *source, *whiteBalance, *vhInterp, *vhDiff, *interpCircuit, *medianCrCb, *matrix,
        *chromaSuppress, *colorSystem, *verLpf, *verLpf2, *horLpf, *aFilterInterpLpf, *horNotchLpf,
        *aFilterBody, *ramenToYMix, *yMain, *yComp, *hApc, *rApc, *aApc, *vApc, *bcApc, *apcGain;
    CLastStageNode *last;
    CImgProc *preDecimate, *preInterp, *preWhiteBalance, *preY2BC, *preApc;
};

template <class Set> Status buildStages(const GraphRequest &r, NodeList &nodes, Stages *s) {
    const SensorInfoRecord &g0 = r.sensor, &g1 = r.develop;
    constexpr int32_t kSample = 4; // the inner stages' i32 samples
    s->source =
        nodes.Add<CSourceStreamReaderNode>(r.rawPlane, g0, 2, 0, int32_t{g0[sensor::Height]} - 1);
    s->whiteBalance = nodes.Add<typename Set::WhiteBalance>(g1, kSample);
    s->vhInterp = nodes.Add<typename Set::VHInterp>(g1, kSample);
    s->vhDiff = nodes.Add<typename Set::VHDiff>(g1, kSample);
    s->interpCircuit = nodes.Add<typename Set::InterpCircuit>(g1, kSample);
    s->medianCrCb = nodes.Add<typename Set::MedianCrCb>(g1, kMedianModeAsBuilt);
    s->matrix = nodes.Add<typename Set::Matrix4x3>(g1, kSample);
    s->chromaSuppress = nodes.Add<typename Set::ChromaSuppress>(kChromaSuppressName, g1);
    s->colorSystem = nodes.Add<typename Set::ColorSystem>(kColorSystemName, g1, kSample);
    s->verLpf = nodes.Add<typename Set::VerLpf>(stageName::VerLpf, g1, kSample);
    s->verLpf2 = nodes.Add<typename Set::VerLpf2>(stageName::VerLpf2, g1, kSample);
    auto *horLpf = nodes.Add<typename Set::HorLpf>(stageName::HorLpf, kHorLpfTaps, g1, kSample, 1);
    if (horLpf != nullptr) (void)horLpf->SetKernel(kHorLpfKernel, 1);
    s->horLpf = horLpf;
    s->aFilterInterpLpf =
        nodes.Add<typename Set::AFilterInterpLpf>(stageName::AFilterInterpLpf, g1, kSample);
    s->horNotchLpf = nodes.Add<typename Set::HorNotchLpf>(stageName::HorNotchLpf, g1, kSample);
    s->aFilterBody = nodes.Add<typename Set::AFilterBody>(stageName::AFilterBody, g1, kSample);
    s->ramenToYMix = nodes.Add<typename Set::RamenToYMix>(stageName::RamenToYMix, g1, kSample, 0);
    s->yMain = nodes.Add<typename Set::YMain>(stageName::YMain, g1, kSample, 0);
    s->yComp = nodes.Add<typename Set::YComp>(stageName::YComp, g1, kSample, 0);
    s->hApc = nodes.Add<typename Set::HApc>("H-APC Procs", g1, kSample);
    s->rApc = nodes.Add<typename Set::RApc>("R-APC Procs", g1, kSample);
    s->aApc = nodes.Add<typename Set::AApc>("A-APC Procs", g1, kSample);
    s->vApc = nodes.Add<typename Set::VApc>("V-APC Procs", g1, kSample);
    s->bcApc = nodes.Add<typename Set::BCApc>("BC-APC Procs", g1, kSample);
    s->apcGain = nodes.Add<typename Set::ApcGain>("APC-GAIN Procs", g1, kSample, 0);
    s->last = addLastStage(nodes, r);
    s->preDecimate = s->preInterp = s->preWhiteBalance = s->preY2BC = s->preApc = nullptr;
    if constexpr (Set::kReducedPath) {
        s->preDecimate =
            nodes.Add<CPreDecimateNode>("Pre Mabiki Procs", g1, kSample, r.decimation, r.scale);
        s->preInterp = nodes.Add<CPreInterpNode>("Pre Hokan Procs", g0, kSample);
        s->preWhiteBalance = nodes.Add<CPreWhiteBalanceNode>("Pre WB Procs", g1, kSample, r.scale);
        s->preY2BC = nodes.Add<CPreY2BCNode>("Pre Y2BC Procs", g1, kSample);
        s->preApc = nodes.Add<CPreApcNode>("Pre APC Procs", g1, kSample);
    }
    return nodes.Count() == (Set::kReducedPath ? kStages8 : kStages16) ? Status{}
                                                                       : Status{Error::NoMemory};
}

// Wires the inputs of a stage in slot order. No stage takes more than five,
// so adding cannot fail.
void wire(CImgProc *stage, std::initializer_list<CImgProc *> inputs) {
    for (CImgProc *input : inputs) (void)stage->AddInput(input);
}

void wireFull(const Stages &s) {
    wire(s.last, {s.colorSystem, s.yComp});
    wire(s.yComp, {s.colorSystem, s.yMain});
    wire(s.yMain, {s.ramenToYMix, s.apcGain});
    wire(s.apcGain, {s.ramenToYMix, s.hApc, s.rApc, s.vApc, s.aApc});
    wire(s.ramenToYMix, {s.aFilterBody, s.horLpf, s.vhInterp, s.interpCircuit});
    wire(s.aFilterBody, {s.vhDiff, s.verLpf2, s.horLpf, s.aFilterInterpLpf, s.interpCircuit});
    wire(s.horLpf, {s.verLpf});
    wire(s.verLpf, {s.whiteBalance});
    wire(s.verLpf2, {s.whiteBalance});
    wire(s.aFilterInterpLpf, {s.whiteBalance});
    wire(s.horNotchLpf, {s.whiteBalance});
    wire(s.hApc, {s.ramenToYMix, s.bcApc});
    wire(s.rApc, {s.horNotchLpf, s.bcApc});
    wire(s.aApc, {s.aFilterBody, s.bcApc});
    wire(s.vApc, {s.horNotchLpf, s.vhDiff, s.bcApc});
    wire(s.bcApc, {s.horNotchLpf, s.chromaSuppress});
    wire(s.colorSystem, {s.chromaSuppress, s.matrix});
    wire(s.chromaSuppress, {s.matrix, s.horLpf, s.vhInterp});
    wire(s.matrix, {s.vhInterp, s.medianCrCb});
    wire(s.medianCrCb, {s.interpCircuit});
    wire(s.interpCircuit, {s.vhDiff, s.whiteBalance});
    wire(s.vhInterp, {s.whiteBalance, s.vhDiff});
    wire(s.vhDiff, {s.whiteBalance});
    wire(s.whiteBalance, {s.source});
}

void wireReduced(const Stages &s) {
    wire(s.last, {s.colorSystem, s.yComp});
    wire(s.yComp, {s.colorSystem, s.yMain});
    wire(s.yMain, {s.ramenToYMix, s.colorSystem, s.preApc});
    wire(s.preApc, {s.ramenToYMix, s.preY2BC, s.preWhiteBalance});
    wire(s.preY2BC, {s.preWhiteBalance});
    wire(s.ramenToYMix, {s.preWhiteBalance});
    wire(s.colorSystem, {s.chromaSuppress, s.matrix});
    wire(s.chromaSuppress, {s.matrix, s.preWhiteBalance});
    wire(s.matrix, {s.preWhiteBalance});
    wire(s.preWhiteBalance, {s.preDecimate});
    wire(s.preDecimate, {s.preInterp});
    wire(s.preInterp, {s.source});
}

void wireThumbnail(const Stages &s) {
    wire(s.last, {s.colorSystem, s.yComp});
    wire(s.yComp, {s.colorSystem, s.ramenToYMix});
    wire(s.colorSystem, {s.chromaSuppress, s.matrix});
    wire(s.chromaSuppress, {s.matrix});
    wire(s.matrix, {s.whiteBalance});
    wire(s.whiteBalance, {s.source});
}

} // namespace

Status buildStageGraph(const GraphRequest &request, NodeList &nodes, CLastStageNode **last) {
    *last = nullptr;
    // The 16-bit set has no reduced-path stages, and its colour and
    // luminance stages have no thumbnail form.
    if (request.sixteenBit && request.topology != Topology::Full) return Error::BadArgument;
    Stages s{};
    const Status built = request.sixteenBit ? buildStages<Set16>(request, nodes, &s)
                                            : buildStages<Set8>(request, nodes, &s);
    if (!built.ok()) return built;
    switch (request.topology) {
    case Topology::Full: wireFull(s); break;
    case Topology::Reduced: wireReduced(s); break;
    case Topology::Thumbnail: wireThumbnail(s); break;
    }
    *last = s.last;
    return {};
}

} // namespace kv::img::core
