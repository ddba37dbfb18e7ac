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
// The construction and the wiring are tables (kStageTable, kWiring); the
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
#include "support/kvlStreamCalls.h"

#include <array>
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

// The stages in the order they are built, by kind.
inline constexpr std::array<StageKind, kStageCount> kStageTable = {{
    kKindSourceReader,
    kKindWhiteBalance,
    kKindVHInterp,
    kKindVHDiff,
    kKindInterpCircuit,
    kKindMedian,
    kKindMatrix4x3,
    kKindChromaSuppress,
    kKindColourSystem,
    kKindVerLpf,
    kKindVerLpf2,
    kKindHorLpf,
    kKindAFilterInterpLpf,
    kKindHNotchLpf,
    kKindAFilterBody,
    kKindYMix,
    kKindYMain,
    kKindHApc,
    kKindRApc,
    kKindVApc,
    kKindBcApc,
    kKindRgbOutput,
}};

// Each consumer's inputs in slot order (the order of AddInput), by kind.
struct Wiring {
    StageKind consumer;
    std::array<StageKind, 5> inputs;
    int32_t count;
};
inline constexpr std::array<Wiring, 21> kWiring = {{
    {kKindWhiteBalance, {kKindSourceReader}, 1},
    {kKindVHDiff, {kKindWhiteBalance}, 1},
    {kKindVHInterp, {kKindWhiteBalance, kKindVHDiff}, 2},
    {kKindInterpCircuit, {kKindVHDiff, kKindWhiteBalance}, 2},
    {kKindMedian, {kKindInterpCircuit}, 1},
    {kKindMatrix4x3, {kKindVHInterp, kKindMedian}, 2},
    {kKindChromaSuppress, {kKindMatrix4x3, kKindHorLpf, kKindVHInterp}, 3},
    {kKindColourSystem, {kKindChromaSuppress, kKindMatrix4x3}, 2},
    {kKindVerLpf, {kKindWhiteBalance}, 1},
    {kKindVerLpf2, {kKindWhiteBalance}, 1},
    {kKindHorLpf, {kKindVerLpf}, 1},
    {kKindAFilterInterpLpf, {kKindWhiteBalance}, 1},
    {kKindHNotchLpf, {kKindWhiteBalance}, 1},
    {kKindAFilterBody,
     {kKindVHDiff, kKindVerLpf2, kKindHorLpf, kKindAFilterInterpLpf, kKindInterpCircuit},
     5},
    {kKindYMix, {kKindAFilterBody, kKindHorLpf, kKindVHInterp, kKindInterpCircuit}, 4},
    {kKindBcApc, {kKindHNotchLpf, kKindChromaSuppress}, 2},
    {kKindHApc, {kKindYMix, kKindBcApc}, 2},
    {kKindRApc, {kKindHNotchLpf, kKindBcApc}, 2},
    {kKindVApc, {kKindHNotchLpf, kKindBcApc}, 2},
    {kKindYMain, {kKindYMix, kKindColourSystem, kKindHApc, kKindRApc, kKindVApc}, 5},
    {kKindRgbOutput, {kKindColourSystem, kKindYMain}, 2},
}};

// The graph of one develop over a plane. WhiteBalance is the white-balance
// stage's class (CWhiteBalanceComp; a test may give one of its own).
template <class WhiteBalance> class DevelopGraphOf {
public:
    // settings and geometry are copied: the stages refer to the graph's own.
    DevelopGraphOf(const StageSettings &given, const PlaneGeometry &g, kvlStream *plane,
                   int32_t outputSampleSize)
        : settings_(given), geometry_(g), source_(plane, w(), h(), 2, 0, h() - 1),
          wb_(stageName(kKindWhiteBalance), w(), h(), 4, settings_),
          vh_(stageName(kKindVHInterp), w(), h(), 4, settings_),
          diff_(stageName(kKindVHDiff), w(), h(), 4),
          circuit_(stageName(kKindInterpCircuit), w(), h(), 4, settings_),
          median_(stageName(kKindMedian), w(), h(), older::kMedianMode),
          matrix_(stageName(kKindMatrix4x3), w(), h(), 4, settings_),
          chroma_(stageName(kKindChromaSuppress), w(), h(), settings_),
          colour_(stageName(kKindColourSystem), w(), h(), 4, outputSampleSize, settings_),
          ver_(stageName(kKindVerLpf), w(), h(), 4, settings_),
          ver2_(stageName(kKindVerLpf2), w(), h(), 4, settings_),
          hor_(stageName(kKindHorLpf), 3, w(), h(), 4, 1),
          interp_(stageName(kKindAFilterInterpLpf), w(), h(), 4, settings_),
          notch_(stageName(kKindHNotchLpf), w(), h(), 4),
          body_(stageName(kKindAFilterBody), w(), h(), 4, settings_),
          yMix_(stageName(kKindYMix), w(), h(), 4, 0, outputSampleSize, settings_),
          yMain_(stageName(kKindYMain), w(), h(), 4, 0, outputSampleSize, settings_),
          hApc_(stageName(kKindHApc), w(), h(), 4, settings_),
          rApc_(stageName(kKindRApc), w(), h(), 4, settings_),
          vApc_(stageName(kKindVApc), w(), h(), 4, settings_),
          bcApc_(stageName(kKindBcApc), w(), h(), 4, settings_),
          last_(stageName(kKindRgbOutput), w(), h(), outputSampleSize, &geometry_) {}

    DevelopGraphOf(const DevelopGraphOf &) = delete;
    DevelopGraphOf &operator=(const DevelopGraphOf &) = delete;

    // The settings the stages take after construction, then the
    // connections. The exposure of the white balance must be had: NoMemory
    // ends the develop (an EXPOSURE outside -20..20 develops without one,
    // as both stages answer BadArgument and change nothing for it).
    [[nodiscard]] Status assemble() {
        const int16_t exposure = settings_.develop.exposure;
        if (wb_.SetExposure(exposure) == status::NoMemory) return status::NoMemory;
        median_.setMode(medianModeOf(settings_.develop.medianSwitch));
        (void)chroma_.SetExposure(exposure);
        static const int32_t kTaps[3] = {1, 2, 1};
        if (const int32_t err = hor_.SetKernel(kTaps, 1); err != status::Ok)
            return Status::passOn(err);
        const uint8_t apcOn = settings_.develop.levelB == 3 ? 0 : 1;
        for (CJc2ApcStage *apc :
             {static_cast<CJc2ApcStage *>(&hApc_), static_cast<CJc2ApcStage *>(&rApc_),
              static_cast<CJc2ApcStage *>(&vApc_), static_cast<CJc2ApcStage *>(&bcApc_)})
            apc->setEnabled(apcOn);
        for (const Wiring &c : kWiring) {
            CComponent *consumer = stageOfKind(c.consumer);
            for (int32_t i = 0; i < c.count; ++i) {
                if (const int32_t err = consumer->AddInput(stageOfKind(c.inputs[size_t(i)]));
                    err != status::Ok)
                    return Status::passOn(err);
            }
        }
        return status::Ok;
    }

    // The stage built at position i of kStageTable.
    CComponent *stage(int32_t i) { return stageOfKind(kStageTable[size_t(i)]); }
    CComponent *stageOfKind(StageKind kind) {
        switch (kind) {
        case kKindSourceReader: return &source_;
        case kKindWhiteBalance: return &wb_;
        case kKindVHInterp: return &vh_;
        case kKindVHDiff: return &diff_;
        case kKindInterpCircuit: return &circuit_;
        case kKindMedian: return &median_;
        case kKindMatrix4x3: return &matrix_;
        case kKindChromaSuppress: return &chroma_;
        case kKindColourSystem: return &colour_;
        case kKindVerLpf: return &ver_;
        case kKindVerLpf2: return &ver2_;
        case kKindHorLpf: return &hor_;
        case kKindAFilterInterpLpf: return &interp_;
        case kKindHNotchLpf: return &notch_;
        case kKindAFilterBody: return &body_;
        case kKindYMix: return &yMix_;
        case kKindYMain: return &yMain_;
        case kKindHApc: return &hApc_;
        case kKindRApc: return &rApc_;
        case kKindVApc: return &vApc_;
        case kKindBcApc: return &bcApc_;
        case kKindRgbOutput: return &last_;
        }
        return nullptr;
    }

    CLastStageComp &last() { return last_; }
    const PlaneGeometry &geometry() const { return geometry_; }
    const StageSettings &settings() const { return settings_; }
    WhiteBalance &whiteBalance() { return wb_; }
    CMedianComp &median() { return median_; }
    CChromaSuppressComp &chroma() { return chroma_; }
    CJc2ApcStage &apc(StageKind kind) { return *static_cast<CJc2ApcStage *>(stageOfKind(kind)); }

private:
    int32_t w() const { return geometry_.planeWidth; }
    int32_t h() const { return geometry_.planeHeight; }

    StageSettings settings_;
    PlaneGeometry geometry_; // the last stage reads the crop from it
    CSourceStreamReaderComp source_;
    WhiteBalance wb_;
    CVHInterpComp vh_;
    CVHDiffComp diff_;
    CInterpCircuitComp circuit_;
    CMedianComp median_;
    CMatrix4x3Comp matrix_;
    CChromaSuppressComp chroma_;
    CColorSystemComp colour_;
    CVerLpfComp ver_;
    CVerLpf2Comp ver2_;
    CHorLpfComp hor_;
    CAFilterInterpLpfComp interp_;
    CHorNotchLpfComp notch_;
    CAFilterBodyComp body_;
    CRamenToYMixComp yMix_;
    CYMainComp yMain_;
    CHApcComp hApc_;
    CRApcComp rApc_;
    CVApcComp vApc_;
    CBCApcComp bcApc_;
    CLastStageComp last_;
};

using DevelopGraph = DevelopGraphOf<CWhiteBalanceComp>;

// The buffer of one output row, made once per develop: crop width x 3 x
// sample size bytes.
class OutputRow {
public:
    OutputRow() = default;
    OutputRow(const OutputRow &) = delete;
    OutputRow &operator=(const OutputRow &) = delete;
    ~OutputRow();
    // BadArgument for a sample size other than 1 or 2, NoMemory.
    [[nodiscard]] Status allocate(uint32_t cropWidth, int32_t sampleSize);
    uint32_t bytes() const { return bytes_; }

    // Writes the last stage's current line: samples 3 x crop left on, 3 x
    // crop width of them, as their low 8 bits (sample size 1) or low 16
    // bits in host order (2), in one write-all. BadArgument when the crop
    // does not lie inside the line or the buffer does not fit it,
    // MissingInput without a line, or the stream's error.
    [[nodiscard]] Status WriteOutputLine(CLastStageComp &last, kvlStream *target);

private:
    uint8_t *row_ = nullptr;
    uint32_t bytes_ = 0;
    int32_t sampleSize_ = 0;
};

// Whether a progress stream asks for step reports.
bool reportsProgress(const kvlStream *progress);

// The crop's rows of a connected graph into an opened target, with the row
// progress reports.
Status DriveRows(CLastStageComp &last, const PlaneGeometry &geometry, OutputRow &row,
                 kvlStream *target, kvlStream *progress);

// Whether the geometry's crop lies inside its plane and is not empty.
bool cropInsidePlane(const PlaneGeometry &g);

// The pipeline on a graph of the given class; RunDevelopPipeline is it on
// DevelopGraph.
template <class Graph>
Status RunDevelopPipelineOn(kvlStream *plane, const DevParamsCopy &copy,
                            const PlaneGeometry &geometry, const RawPropertyBlock &block,
                            int32_t outputKind, kvlStream *target, kvlStream *progress) {
    if (plane == nullptr || target == nullptr) return status::MissingCallback;
    const bool reports = reportsProgress(progress);
    int32_t err = 0;
    if (reports) {
        kvlStreamProgress(progress, 4, &err);
        if (err != 0) return Status::passOn(err);
    }
    // Settings are large (the table slices): they live on the heap with the
    // graph's own copy.
    auto *settings = new (std::nothrow) StageSettings;
    if (settings == nullptr) return status::NoMemory;
    Status result = settingsFromJC2(block, copy, settings);
    if (result.ok() && !cropInsidePlane(geometry)) result = status::BadArgument;
    const int32_t sampleSize = outputSampleSizeOf(outputKind);
    OutputRow row;
    if (result.ok()) result = row.allocate(geometry.cropWidth, sampleSize);
    Graph *graph = nullptr;
    if (result.ok()) {
        graph = new (std::nothrow) Graph(*settings, geometry, plane, sampleSize);
        if (graph == nullptr) result = status::NoMemory;
    }
    delete settings;
    if (result.ok()) result = graph->assemble();
    if (result.ok() && reports) {
        kvlStreamProgress(progress, 5, &err);
        result = Status::passOn(err);
    }
    if (result.ok()) {
        kvlStreamOpen(target, 3, &err);
        result = Status::passOn(err);
        if (result.ok()) {
            result = DriveRows(graph->last(), graph->geometry(), row, target, progress);
            // The target is closed on every path on which it was opened;
            // the first failure is the result.
            int32_t closed = 0;
            kvlStreamClose(target, &closed);
            if (result.ok()) result = Status::passOn(closed);
        }
    }
    delete graph;
    return result;
}

// Develops the plane (16-bit mosaic samples of the geometry's plane width x
// plane height) into the target. copy is the develop's record with the
// camera's values put in, its white balance set and the size mode's
// overrides written. Statuses, the first failure winning:
// - BadArgument: an ISO code of no set, a level or colour space without a
//   table row, or a crop outside the plane; the target is not opened;
// - StageSetting: the colour tables unusable;
// - NoMemory: no memory for the settings, the row, the graph or the
//   exposure curve;
// - a stage's status, or an error of the target (open, write, close) or of
//   a progress report, unchanged.
Status RunDevelopPipeline(kvlStream *plane, const DevParamsCopy &copy,
                          const PlaneGeometry &geometry, const RawPropertyBlock &block,
                          int32_t outputKind, kvlStream *target, kvlStream *progress);

} // namespace kv::img::jc2

#endif
