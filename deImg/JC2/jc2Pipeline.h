// The JC2 develop pipeline: the stage settings of a develop, the twenty-two
// stages built over the plane and connected into one graph, the crop's rows
// pulled through the last stage one after the other into the target, and
// the graph torn down.
//
// Sizes: every stage spans the plane's full width W and height H (borders
// included); the rows written are the geometry's crop rows, crop width
// pixels each from crop left, three 8-bit samples a pixel for output kind
// 4 and three 16-bit samples in host order for kind 7.
//
// Progress, each report made only on a progress stream with a Progress
// callback and progress mode 3: 4 before the settings, 5 once the graph is
// connected, then for every row n after the first p = n x 100 / (crop top +
// crop height) when p is at least 12 above the last report (which starts
// at 0). The pipeline reports no 100: the develop entry reports it once.
//
// Threads: with more than one develop thread and the plane whole in a
// memory stream, the rows are computed in bands by workers, each over a
// graph of its own; the target and the progress stream are called on the
// calling thread alone, in the one-thread order, with the same bytes.
//
// The construction and the wiring are tables (kStageRows, kWiring); the
// graph's stages are built in the first table's order and destroyed in the
// reverse order.
#ifndef KV_IMG_JC2_PIPELINE_H
#define KV_IMG_JC2_PIPELINE_H

#include "JC2/jc2AFilterStages.h"
#include "JC2/jc2ApcStages.h"
#include "JC2/jc2ColourStages.h"
#include "JC2/jc2ColourSystemStage.h"
#include "JC2/jc2InterpStages.h"
#include "JC2/jc2LuminanceStages.h"
#include "JC2/jc2MedianStage.h"
#include "JC2/jc2Plane.h"
#include "JC2/jc2RgbOutputStage.h"
#include "JC2/jc2SourceStages.h"
#include "JC2/jc2StageSettings.h"
#include "older/developRows.h"
#include "older/tableGraph.h"

#include <memory>
#include <new>

namespace kv::img::jc2 {

namespace output_kind {
constexpr int32_t Rgb8 = 4, Rgb16 = 7;
}

// The sample size of the 16-bit-capable stages and of the rows: 2 for
// output kind 7 (low byte), else 1.
constexpr int32_t outputSampleSizeOf(int32_t outputKind) {
    return (outputKind & 0xFF) == output_kind::Rgb16 ? 2 : 1;
}

constexpr int32_t kStageCount = 22;

using StageSetup = older::StageSetupOf<StageSettings>;
using GraphStages = older::TableGraph<CComponent, StageSetup>;

// The stage factories, by the arguments the stages take after their name.
namespace factory {
using Nodes = GraphStages::Nodes;
template <class Stage, StageKind Kind> CComponent *set(Nodes &n, const StageSetup &s) {
    return n.Add<Stage>(stageName(Kind), s.w(), s.h(), 4, s.settings);
}
template <class Stage, StageKind Kind> CComponent *plain(Nodes &n, const StageSetup &s) {
    return n.Add<Stage>(stageName(Kind), s.w(), s.h(), 4);
}
template <class Stage, StageKind Kind> CComponent *sized(Nodes &n, const StageSetup &s) {
    return n.Add<Stage>(stageName(Kind), s.w(), s.h(), 4, s.outputSampleSize, s.settings);
}
template <class Stage, StageKind Kind> CComponent *luma(Nodes &n, const StageSetup &s) {
    return n.Add<Stage>(stageName(Kind), s.w(), s.h(), 4, 0, s.outputSampleSize, s.settings);
}
inline CComponent *source(Nodes &n, const StageSetup &s) {
    return n.Add<CSourceStreamReaderComp>(s.plane, s.w(), s.h(), 2, 0, s.h() - 1);
}
inline CComponent *median(Nodes &n, const StageSetup &s) {
    return n.Add<CMedianComp>(stageName(kKindMedian), s.w(), s.h(), older::kMedianMode);
}
inline CComponent *chroma(Nodes &n, const StageSetup &s) {
    return n.Add<CChromaSuppressComp>(stageName(kKindChromaSuppress), s.w(), s.h(), s.settings);
}
inline CComponent *horLpf(Nodes &n, const StageSetup &s) {
    return n.Add<CHorLpfComp>(stageName(kKindHorLpf), 3, s.w(), s.h(), 4, 1);
}
inline CComponent *last(Nodes &n, const StageSetup &s) {
    return n.Add<CLastStageComp>(stageName(kKindRgbOutput), s.w(), s.h(), s.outputSampleSize);
}
} // namespace factory

// The stages in the order they are built; WhiteBalance is the white-balance
// stage's class.
template <class WhiteBalance>
inline constexpr GraphStages::StageRow kStageRows[kStageCount] = {
    {kKindSourceReader, factory::source},
    {kKindWhiteBalance, factory::set<WhiteBalance, kKindWhiteBalance>},
    {kKindVHInterp, factory::set<CVHInterpComp, kKindVHInterp>},
    {kKindVHDiff, factory::plain<CVHDiffComp, kKindVHDiff>},
    {kKindInterpCircuit, factory::set<CInterpCircuitComp, kKindInterpCircuit>},
    {kKindMedian, factory::median},
    {kKindMatrix4x3, factory::set<CMatrix4x3Comp, kKindMatrix4x3>},
    {kKindChromaSuppress, factory::chroma},
    {kKindColourSystem, factory::sized<CColorSystemComp, kKindColourSystem>},
    {kKindVerLpf, factory::set<CVerLpfComp, kKindVerLpf>},
    {kKindVerLpf2, factory::set<CVerLpf2Comp, kKindVerLpf2>},
    {kKindHorLpf, factory::horLpf},
    {kKindAFilterInterpLpf, factory::set<CAFilterInterpLpfComp, kKindAFilterInterpLpf>},
    {kKindHNotchLpf, factory::plain<CHorNotchLpfComp, kKindHNotchLpf>},
    {kKindAFilterBody, factory::set<CAFilterBodyComp, kKindAFilterBody>},
    {kKindYMix, factory::luma<CRamenToYMixComp, kKindYMix>},
    {kKindYMain, factory::luma<CYMainComp, kKindYMain>},
    {kKindHApc, factory::set<CHApcComp, kKindHApc>},
    {kKindRApc, factory::set<CRApcComp, kKindRApc>},
    {kKindVApc, factory::set<CVApcComp, kKindVApc>},
    {kKindBcApc, factory::set<CBCApcComp, kKindBcApc>},
    {kKindRgbOutput, factory::last},
};

// Each consumer's inputs in slot order (the order of AddInput), by kind.
inline constexpr older::WiringRow kWiring[] = {
    {kKindWhiteBalance, {kKindSourceReader}},
    {kKindVHDiff, {kKindWhiteBalance}},
    {kKindVHInterp, {kKindWhiteBalance, kKindVHDiff}},
    {kKindInterpCircuit, {kKindVHDiff, kKindWhiteBalance}},
    {kKindMedian, {kKindInterpCircuit}},
    {kKindMatrix4x3, {kKindVHInterp, kKindMedian}},
    {kKindChromaSuppress, {kKindMatrix4x3, kKindHorLpf, kKindVHInterp}},
    {kKindColourSystem, {kKindChromaSuppress, kKindMatrix4x3}},
    {kKindVerLpf, {kKindWhiteBalance}},
    {kKindVerLpf2, {kKindWhiteBalance}},
    {kKindHorLpf, {kKindVerLpf}},
    {kKindAFilterInterpLpf, {kKindWhiteBalance}},
    {kKindHNotchLpf, {kKindWhiteBalance}},
    {kKindAFilterBody,
     {kKindVHDiff, kKindVerLpf2, kKindHorLpf, kKindAFilterInterpLpf, kKindInterpCircuit}},
    {kKindYMix, {kKindAFilterBody, kKindHorLpf, kKindVHInterp, kKindInterpCircuit}},
    {kKindBcApc, {kKindHNotchLpf, kKindChromaSuppress}},
    {kKindHApc, {kKindYMix, kKindBcApc}},
    {kKindRApc, {kKindHNotchLpf, kKindBcApc}},
    {kKindVApc, {kKindHNotchLpf, kKindBcApc}},
    {kKindYMain, {kKindYMix, kKindColourSystem, kKindHApc, kKindRApc, kKindVApc}},
    {kKindRgbOutput, {kKindColourSystem, kKindYMain}},
};

// The graph of one develop over a plane. WhiteBalance is the white-balance
// stage's class (CWhiteBalanceComp; a test may give one of its own).
template <class WhiteBalance> class DevelopGraphOf {
public:
    // settings and geometry are copied: the stages refer to the graph's own.
    // The stages' kernels run at the develop's lane set.
    DevelopGraphOf(const StageSettings &given, const PlaneGeometry &g, older::GraphPlane plane,
                   int32_t outputSampleSize, KvLaneSet lanes)
        : settings_(given), geometry_(g), plane_(plane), outputSampleSize_(outputSampleSize),
          lanes_(lanes) {}

    DevelopGraphOf(const DevelopGraphOf &) = delete;
    DevelopGraphOf &operator=(const DevelopGraphOf &) = delete;

    // Builds and connects the stages, then writes the settings they take
    // after construction. The exposure of the white balance must be had:
    // NoMemory ends the develop (an EXPOSURE outside -20..20 develops
    // without one, as both stages answer BadArgument and change nothing for
    // it).
    [[nodiscard]] Status assemble() {
        const StageSetup setup{settings_, geometry_, plane_, outputSampleSize_, lanes_};
        if (Status s = stages_.Build(kStageRows<WhiteBalance>, kWiring, setup); !s.ok()) return s;
        const int16_t exposure = settings_.develop.exposure;
        if (whiteBalance().SetExposure(exposure) == status::NoMemory) return status::NoMemory;
        median().setMode(medianModeOf(settings_.develop.medianSwitch));
        (void)chroma().SetExposure(exposure);
        static const int32_t kTaps[3] = {1, 2, 1};
        if (const Status err = stages_.template As<CHorLpfComp>(kKindHorLpf).SetKernel(kTaps, 1);
            err != status::Ok)
            return err;
        const uint8_t apcOn = settings_.develop.levelB == 3 ? 0 : 1;
        for (StageKind kind : {kKindHApc, kKindRApc, kKindVApc, kKindBcApc})
            apc(kind).setEnabled(apcOn);
        return status::Ok;
    }

    // The stage built at position i of the stage rows (after assemble).
    CComponent *stage(int32_t i) { return stages_.Built(i); }

    CLastStageComp &last() { return stages_.template As<CLastStageComp>(kKindRgbOutput); }
    const PlaneGeometry &geometry() const { return geometry_; }
    const StageSettings &settings() const { return settings_; }
    WhiteBalance &whiteBalance() { return stages_.template As<WhiteBalance>(kKindWhiteBalance); }
    CMedianComp &median() { return stages_.template As<CMedianComp>(kKindMedian); }
    CChromaSuppressComp &chroma() {
        return stages_.template As<CChromaSuppressComp>(kKindChromaSuppress);
    }
    CJc2ApcStage &apc(StageKind kind) { return stages_.template As<CJc2ApcStage>(kind); }

private:
    StageSettings settings_;
    PlaneGeometry geometry_;
    older::GraphPlane plane_;
    int32_t outputSampleSize_;
    KvLaneSet lanes_;
    GraphStages stages_; // destroyed before the settings and geometry they refer to
};

using DevelopGraph = DevelopGraphOf<CWhiteBalanceComp>;

// The least rise of the row percent between two reports.
constexpr int32_t kProgressStep = 12;

// The pipeline on a graph of the given class; RunDevelopPipeline is it on
// DevelopGraph.
template <class Graph>
Status RunDevelopPipelineOn(kvlStream *plane, const DevParamsCopy &copy,
                            const PlaneGeometry &geometry, const RawPropertyBlock &block,
                            int32_t outputKind, kvlStream *target, kvlStream *progress,
                            KvLaneSet lanes, older::DecodingRows decoding = {}) {
    if (plane == nullptr || target == nullptr) return status::MissingCallback;
    if (const Status err = older::reportStep(progress, 4); !err.ok()) return err;
    // Settings are large (the table slices): they live on the heap with the
    // graph's own copy.
    std::unique_ptr<StageSettings> settings(new (std::nothrow) StageSettings);
    if (settings == nullptr) return status::NoMemory;
    if (const Status err = settingsFromJC2(block, copy, settings.get()); !err.ok()) return err;
    if (!cropInsidePlane(geometry)) return status::BadArgument;
    const int32_t sampleSize = outputSampleSizeOf(outputKind);
    const older::RowReports reports{progress, kProgressStep, 5, false};
    return older::developRows<CLastStageComp, Graph>(
        plane, geometry, sampleSize, reports, target,
        [&](older::GraphPlane over, std::unique_ptr<Graph> *made) -> Status {
            made->reset(new (std::nothrow) Graph(*settings, geometry, over, sampleSize, lanes));
            if (!*made) return status::NoMemory;
            return (*made)->assemble();
        },
        decoding);
}

// Develops the plane (16-bit mosaic samples of the geometry's plane width x
// plane height) into the target. copy is the develop's record with the
// camera's values put in, its white balance set and the size mode's
// overrides written; the stages' kernels run at the develop's lane set.
// Statuses, the first failure winning:
// - BadArgument: an ISO code of no set, a level or colour space without a
//   table row, or a crop outside the plane; the target is not opened;
// - StageSetting: the colour tables unusable;
// - NoMemory: no memory for the settings, the row, the graph or the
//   exposure curve;
// - a stage's status, or an error of the target (open, write, close) or of
//   a progress report, unchanged.
// A plane still being decoded (`decoding`) is
// read no further than its final rows (older/developRows.h).
Status RunDevelopPipeline(kvlStream *plane, const DevParamsCopy &copy,
                          const PlaneGeometry &geometry, const RawPropertyBlock &block,
                          int32_t outputKind, kvlStream *target, kvlStream *progress,
                          KvLaneSet lanes, older::DecodingRows decoding = {});

} // namespace kv::img::jc2

#endif
