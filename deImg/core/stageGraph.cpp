#include "core/stageGraph.h"

#include "core/antiAliasNodes.h"
#include "core/apcNodes.h"
#include "core/chromaSuppressNode.h"
#include "core/colorSystemNode.h"
#include "core/engineProfile.h"
#include "core/interpolationNodes.h"
#include "core/lumaMixNodes.h"
#include "core/matrixNodes.h"
#include "core/reducedPathNodes.h"
#include "core/sourceStreamReader.h"
#include "core/whiteBalanceNode.h"
#include "graph/stageWiring.h"

#include <algorithm>

namespace kv::img::core {

namespace {

constexpr int32_t kSample = 4; // the inner stages' i32 samples

constexpr char kChromaSuppressName[] = "Chroma Suppress";
constexpr char kHApcName[] = "H-APC Procs";
constexpr char kRApcName[] = "R-APC Procs";
constexpr char kAApcName[] = "A-APC Procs";
constexpr char kVApcName[] = "V-APC Procs";
constexpr char kBcApcName[] = "BC-APC Procs";
constexpr char kApcGainName[] = "APC-GAIN Procs";
constexpr char kPreDecimateName[] = "Pre Mabiki Procs";
constexpr char kPreInterpName[] = "Pre Hokan Procs";
constexpr char kPreWhiteBalanceName[] = "Pre WB Procs";
constexpr char kPreY2BCName[] = "Pre Y2BC Procs";
constexpr char kPreApcName[] = "Pre APC Procs";
// The median stage's mode as built; the stage takes the develop's own on
// every call.
constexpr uint16_t kMedianModeAsBuilt = 1;
// "HorLpf for A-Filter after V-LPF": a [1 2 1] kernel, no division.
constexpr int32_t kHorLpfTaps = 3;
constexpr int32_t kHorLpfKernel[kHorLpfTaps] = {1, 2, 1};

// The factories, by the arguments the stages take after their geometry.
using Request = GraphRequest;
using Geometry = SensorInfoRecord;

template <class Node> CImgProc *sized(NodeList &n, const Request &, const Geometry &g) {
    return n.Add<Node>(g, kSample);
}
template <class Node, const char *Name>
CImgProc *named(NodeList &n, const Request &, const Geometry &g) {
    return n.Add<Node>(Name, g, kSample);
}
template <class Node, const char *Name>
CImgProc *switched(NodeList &n, const Request &, const Geometry &g) {
    return n.Add<Node>(Name, g, kSample, 0);
}
CImgProc *source(NodeList &n, const Request &r, const Geometry &g) {
    return n.Add<CSourceStreamReaderNode>(r.rawPlane, g, 2, 0, int32_t{g[sensor::Height]} - 1,
                                          r.planeInMemory);
}
template <class Node> CImgProc *median(NodeList &n, const Request &, const Geometry &g) {
    return n.Add<Node>(g, kMedianModeAsBuilt);
}
template <class Node> CImgProc *matrix(NodeList &n, const Request &r, const Geometry &g) {
    return n.Add<Node>(g, kSample, r.profile.stages.neutralMatrix, r.profile.stages.matrixName);
}
CImgProc *chroma8(NodeList &n, const Request &r, const Geometry &g) {
    return n.Add<CChromaSuppressNode8>(kChromaSuppressName, g, r.profile.stages.chromaRounding);
}
CImgProc *chroma16(NodeList &n, const Request &, const Geometry &g) {
    return n.Add<CChromaSuppressNode16>(kChromaSuppressName, g);
}
template <class Node> CImgProc *horLpf(NodeList &n, const Request &, const Geometry &g) {
    auto *node = n.Add<Node>(stageName::HorLpf, kHorLpfTaps, g, kSample, 1);
    if (node != nullptr) (void)node->SetKernel(kHorLpfKernel, 1);
    return node;
}
template <class Node> CImgProc *last(NodeList &n, const Request &r, const Geometry &g) {
    return n.Add<Node>(g, &r.develop);
}
CImgProc *preDecimate(NodeList &n, const Request &r, const Geometry &g) {
    return n.Add<CPreDecimateNode>(kPreDecimateName, g, kSample, r.decimation, r.scale,
                                   r.profile.stages.decimation,
                                   r.profile.stages.scratchAtKeptScale);
}
CImgProc *preWhiteBalance(NodeList &n, const Request &r, const Geometry &g) {
    return n.Add<CPreWhiteBalanceNode>(kPreWhiteBalanceName, g, kSample, r.scale,
                                       r.profile.stages.preWhiteBalance);
}

using S = StageId;
using K = StageKind;
constexpr StageGeometry G0 = StageGeometry::Sensor, G1 = StageGeometry::Develop,
                        G2 = StageGeometry::Lines;

// Every stage of a develop, in the order they are built.
constexpr StageRow kCoreStages[] = {
    {S::Source, K::SourceStreamReader, G0, source, source},
    {S::WhiteBalance, K::WhiteBalance, G1, sized<CWhiteBalanceNode8>, sized<CWhiteBalanceNode16>},
    {S::VHInterp, K::InterpVH, G1, sized<CVHInterpNode8>, sized<CVHInterpNode16>},
    {S::VHDiff, K::VHDiff, G1, sized<CVHDiffNode8>, sized<CVHDiffNode16>},
    {S::InterpCircuit, K::Interpolation, G1, sized<CInterpCircuitNode8>,
     sized<CInterpCircuitNode16>},
    {S::MedianCrCb, K::MedianCrCb, G1, median<CMedianCrCbNode8>, median<CMedianCrCbNode16>},
    {S::Matrix, K::Matrix4x3, G1, matrix<CMatrix4x3Node8>, matrix<CMatrix4x3Node16>},
    {S::ChromaSuppress, K::ChromaSuppress, G1, chroma8, chroma16},
    {S::ColourSystem, K::ColourSystem, G1, named<CColorSystemNode8, kColorSystemName>,
     named<CColorSystemNode16, kColorSystemName>},
    {S::VerLpf, K::VerLpf, G1, named<CVerLpfNode8, stageName::VerLpf>,
     named<CVerLpfNode16, stageName::VerLpf>},
    {S::VerLpf2, K::VerLpf2, G1, named<CVerLpf2Node8, stageName::VerLpf2>,
     named<CVerLpf2Node16, stageName::VerLpf2>},
    {S::HorLpf, K::HorLpfAfterVerLpf, G1, horLpf<CHorLpfNode8>, horLpf<CHorLpfNode16>},
    {S::AFilterInterpLpf, K::AFilterInterpLpf, G1,
     named<CAFilterInterpLpfNode8, stageName::AFilterInterpLpf>,
     named<CAFilterInterpLpfNode16, stageName::AFilterInterpLpf>},
    {S::HorNotchLpf, K::HNotchLpf, G1, named<CHorNotchLpfNode8, stageName::HorNotchLpf>,
     named<CHorNotchLpfNode16, stageName::HorNotchLpf>},
    {S::AFilterBody, K::AFilter, G1, named<CAFilterBodyNode8, stageName::AFilterBody>,
     named<CAFilterBodyNode16, stageName::AFilterBody>},
    {S::RamenToYMix, K::RamenToYMix, G1, switched<CRamenToYMixNode8, stageName::RamenToYMix>,
     switched<CRamenToYMixNode16, stageName::RamenToYMix>},
    {S::YMain, K::YMain, G1, switched<CYMainNode8, stageName::YMain>,
     switched<CYMainNode16, stageName::YMain>},
    {S::YComp, K::YComp, G1, switched<CYCompNode8, stageName::YComp>,
     switched<CYCompNode16, stageName::YComp>},
    {S::HApc, K::HApc, G1, named<CHApcNode8, kHApcName>, named<CHApcNode16, kHApcName>},
    {S::RApc, K::RApc, G1, named<CRApcNode8, kRApcName>, named<CRApcNode16, kRApcName>},
    {S::AApc, K::AApc, G1, named<CAApcNode8, kAApcName>, named<CAApcNode16, kAApcName>},
    {S::VApc, K::VApc, G1, named<CVApcNode8, kVApcName>, named<CVApcNode16, kVApcName>},
    {S::BcApc, K::BcApc, G1, named<CBCApcNode8, kBcApcName>, named<CBCApcNode16, kBcApcName>},
    {S::ApcGain, K::ApcGain, G1, switched<CApcGainNode8, kApcGainName>,
     switched<CApcGainNode16, kApcGainName>},
    {S::Last, K::LastStage, G2, last<CLastStageNode8>, last<CLastStageNode16>},
    // The reduced path: the 8-bit set only.
    {S::PreDecimate, K::PreDecimate, G1, preDecimate, nullptr},
    {S::PreInterp, K::PreInterp, G0, named<CPreInterpNode, kPreInterpName>, nullptr},
    {S::PreWhiteBalance, K::PreWhiteBalance, G1, preWhiteBalance, nullptr},
    {S::PreY2BC, K::PreY2BC, G1, named<CPreY2BCNode, kPreY2BCName>, nullptr},
    {S::PreApc, K::PreApc, G1, named<CPreApcNode, kPreApcName>, nullptr},
};

constexpr WiringRow kFullWiring[] = {
    {S::Last, {S::ColourSystem, S::YComp}},
    {S::YComp, {S::ColourSystem, S::YMain}},
    {S::YMain, {S::RamenToYMix, S::ApcGain}},
    {S::ApcGain, {S::RamenToYMix, S::HApc, S::RApc, S::VApc, S::AApc}},
    {S::RamenToYMix, {S::AFilterBody, S::HorLpf, S::VHInterp, S::InterpCircuit}},
    {S::AFilterBody, {S::VHDiff, S::VerLpf2, S::HorLpf, S::AFilterInterpLpf, S::InterpCircuit}},
    {S::HorLpf, {S::VerLpf}},
    {S::VerLpf, {S::WhiteBalance}},
    {S::VerLpf2, {S::WhiteBalance}},
    {S::AFilterInterpLpf, {S::WhiteBalance}},
    {S::HorNotchLpf, {S::WhiteBalance}},
    {S::HApc, {S::RamenToYMix, S::BcApc}},
    {S::RApc, {S::HorNotchLpf, S::BcApc}},
    {S::AApc, {S::AFilterBody, S::BcApc}},
    {S::VApc, {S::HorNotchLpf, S::VHDiff, S::BcApc}},
    {S::BcApc, {S::HorNotchLpf, S::ChromaSuppress}},
    {S::ColourSystem, {S::ChromaSuppress, S::Matrix}},
    {S::ChromaSuppress, {S::Matrix, S::HorLpf, S::VHInterp}},
    {S::Matrix, {S::VHInterp, S::MedianCrCb}},
    {S::MedianCrCb, {S::InterpCircuit}},
    {S::InterpCircuit, {S::VHDiff, S::WhiteBalance}},
    {S::VHInterp, {S::WhiteBalance, S::VHDiff}},
    {S::VHDiff, {S::WhiteBalance}},
    {S::WhiteBalance, {S::Source}},
};

constexpr WiringRow kReducedWiring[] = {
    {S::Last, {S::ColourSystem, S::YComp}},
    {S::YComp, {S::ColourSystem, S::YMain}},
    {S::YMain, {S::RamenToYMix, S::ColourSystem, S::PreApc}},
    {S::PreApc, {S::RamenToYMix, S::PreY2BC, S::PreWhiteBalance}},
    {S::PreY2BC, {S::PreWhiteBalance}},
    {S::RamenToYMix, {S::PreWhiteBalance}},
    {S::ColourSystem, {S::ChromaSuppress, S::Matrix}},
    {S::ChromaSuppress, {S::Matrix, S::PreWhiteBalance}},
    {S::Matrix, {S::PreWhiteBalance}},
    {S::PreWhiteBalance, {S::PreDecimate}},
    {S::PreDecimate, {S::PreInterp}},
    {S::PreInterp, {S::Source}},
};

constexpr WiringRow kThumbnailWiring[] = {
    {S::Last, {S::ColourSystem, S::YComp}},
    {S::YComp, {S::ColourSystem, S::RamenToYMix}},
    {S::ColourSystem, {S::ChromaSuppress, S::Matrix}},
    {S::ChromaSuppress, {S::Matrix}},
    {S::Matrix, {S::WhiteBalance}},
    {S::WhiteBalance, {S::Source}},
};

using Placed = graph::PlacedStages<CImgProc, StageId, StageKind, kStagePlaces>;
using InputLists = graph::InputLists<StageId, kStagePlaces, CImgProc::kMaxInputs>;

StageKind kindOf(const CImgProc &node) { return node.Kind(); }
bool wire(CImgProc &consumer, CImgProc &input) { return consumer.AddInput(&input).ok(); }

} // namespace

Rows<StageRow> coreStageRows() { return kCoreStages; }

Rows<WiringRow> coreWiring(Topology topology) {
    switch (topology) {
    case Topology::Full: return kFullWiring;
    case Topology::Reduced: return kReducedWiring;
    case Topology::Thumbnail: return kThumbnailWiring;
    }
    return {};
}

Status buildStageGraph(const GraphRequest &request, NodeList &nodes, CLastStageNode **last) {
    *last = nullptr;
    // The 16-bit set has no reduced-path stages, and its colour and
    // luminance stages have no thumbnail form.
    if (request.sixteenBit && request.topology != Topology::Full) return Error::BadArgument;
    const GraphExtension &extension = request.profile.graph;

    Placed stages;
    for (const Rows<StageRow> &rows : {coreStageRows(), extension.stages})
        for (const StageRow &row : rows) {
            const StageFactory make = request.sixteenBit ? row.sixteenBit : row.eightBit;
            if (make == nullptr) continue; // not in this set
            const SensorInfoRecord &geometry =
                row.geometry == StageGeometry::Sensor    ? request.sensor
                : row.geometry == StageGeometry::Develop ? request.develop
                                                         : request.lines;
            switch (stages.Put(row.id, row.kind, make(nodes, request, geometry), kindOf)) {
            case graph::GraphFault::None: break;
            case graph::GraphFault::NoMemory: return Error::NoMemory;
            default: return Error::Internal;
            }
        }

    InputLists lists;
    for (const WiringRow &row : coreWiring(request.topology))
        if (!lists.Set(row.stage, row.inputs, StageId::None)) return Error::Internal;
    for (const WiringRow &row : extension.wiring)
        if (!lists.Set(row.stage, row.inputs, StageId::None)) return Error::Internal;
    for (const InputPatch &patch : extension.patches)
        if (lists.wired[size_t(patch.stage)] && !lists.Insert(patch.stage, patch.slot, patch.input))
            return Error::Internal;

    auto *output = dynamic_cast<CLastStageNode *>(stages.At(StageId::Last));
    if (output == nullptr) return Error::Internal;
    if (stages.Connect(lists, wire) != graph::GraphFault::None) return Error::Internal;
    // A stage of the engine's that stands among the output stage's inputs
    // is pulled in its slot's turn and read by no one there.
    for (const InputPatch &patch : extension.patches)
        if (patch.stage == StageId::Last) output->AcceptPassThrough(stages.KindAt(patch.input));
    *last = output;
    return {};
}

} // namespace kv::img::core
