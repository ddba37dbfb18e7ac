#include "JC1/jc1Pipeline.h"

#include "JC1/jc1ParamTables.h"
#include "JC1/jc1StageSettings.h"
#include "older/aFilterStages.h"
#include "older/apcStages.h"
#include "older/colorStages.h"
#include "older/colorSystemStage.h"
#include "older/interpStages.h"
#include "older/luminanceStages.h"
#include "older/medianStage.h"
#include "older/rgbOutputStage.h"
#include "older/sourceStages.h"
#include "older/stageNames.h"
#include "support/kvlStreamCalls.h"

#include <new>

namespace kv::img::older {

namespace {

constexpr int32_t kProgressStep = 6;
constexpr uint16_t kProgressSteps = 3; // the progress mode that asks for step reports
constexpr uint16_t kNoProgress = 1;

// What the settings steps derive from the file's records.
struct Jc1Values {
    int32_t matrix[12] = {};
    int32_t crossMix[4] = {};
    int32_t saturation[7] = {};
    int32_t lumaMix[3] = {};
    int32_t cbGain = 0, crGain = 0;
    int32_t paramSet = 0;
    int32_t apcGainMax = 0;
};

int32_t deriveValues(const RawPropertyBlock &block, const EngineDevParamsJC1 &params,
                     const StageSettings &settings, Jc1Values &v) {
    int32_t kelvin = 0;
    int32_t result = DevelopColourTemperature(block, params.wbMode, params.wb.valid == 1, &kelvin);
    if (result != status::Ok) return result;
    EngineParamTables tables;
    result = LoadEngineParamRecord(propertySlot(block, 0x10C2).withOrder(hostByteOrder), tables);
    if (result != status::Ok) return result;
    v.cbGain = tables.scalars[kScalarCbGain];
    v.crGain = tables.scalars[kScalarCrGain];
    result = LookupMatrixByTemp(tables, kelvin, params.matrixLevel, v.matrix);
    if (result == status::Ok)
        result = LookupCrossMixByTemp(tables, kelvin, params.toneLevel, v.crossMix);
    if (result == status::Ok)
        result = LookupSaturationByTemp(tables, kelvin, params.matrixLevel, v.saturation);
    if (result == status::Ok) result = LookupLumaMixByTemp(tables, kelvin, v.lumaMix);
    if (result == status::Ok) result = ParamSetIndexOf(block, &v.paramSet);
    if (result != status::Ok) return result;
    // LEVEL_B selects the aperture-correction row; a LEVEL_B without one is
    // refused before any stage exists.
    const int32_t row = levelRow(settings.levelB);
    if (row < 0 || v.paramSet < 0 || v.paramSet >= kParamSets) return status::BadArgument;
    v.apcGainMax = settings.apcRows[row].gainMax[v.paramSet];
    return status::Ok;
}

// The twenty stages in the order they are built; members are destroyed in
// the reverse order.
struct Jc1Graph {
    Jc1Graph(const StageSettings &given, const PlaneGeometry &g, kvlStream *plane,
             int32_t outputSampleSize)
        : settings(given), geometry(g),
          source(plane, g.planeWidth, g.planeHeight, 2, 0, g.planeHeight - 1),
          wb("White Balance", w(), h(), 4, settings), vh(" hokan VH Proc ", w(), h(), 4, settings),
          diff("VHDiff", w(), h(), 4, settings), circuit(kInterpCircuitName, w(), h(), 4, settings),
          median("Median CrCb", w(), h(), 1), matrix(kMatrix4x3Name, w(), h(), 4, settings),
          chroma(kChromaSuppressName, w(), h(), settings),
          colour(kColourSystemName, w(), h(), 4, settings),
          ver("VerLpf for A-Filter", w(), h(), 4, settings),
          hor("HorLpf for A-Filter after V-LPF", 3, w(), h(), 4, 1),
          interp("A-Filter Hokan LPF", w(), h(), 4, settings),
          body(kAFilterBodyName, w(), h(), 4, settings),
          yMix("Ramen to YMIX", w(), h(), 4, settings),
          yMain("YMain Procs", w(), h(), 4, 0, settings),
          hApc("H-APC Procs", w(), h(), 4, settings), rApc("R-APC Procs", w(), h(), 4, settings),
          vApc("V-APC Procs", w(), h(), 4, settings), aApc("A-APC Procs", w(), h(), 4, settings),
          last(kRgbOutputStageName, w(), h(), outputSampleSize, &geometry) {}

    int32_t w() const { return geometry.planeWidth; }
    int32_t h() const { return geometry.planeHeight; }

    // The settings the assembly writes into the stages, then the
    // connections, each consumer's inputs in slot order.
    [[nodiscard]] int32_t assemble(const Jc1Values &v) {
        if (settings.medianSwitch == -1) median.setMode(0);
        matrix.setMatrix(v.matrix);
        chroma.setGains(v.cbGain, v.crGain);
        int32_t row[9];
        readChromaSuppressRow(settings, v.paramSet, row);
        chroma.setFieldsFromRow(row);
        chroma.setParamSet(v.paramSet);
        colour.setCrossMix(v.crossMix);
        colour.setSaturation(v.saturation);
        colour.setParamSet(v.paramSet);
        static const int32_t kTaps[3] = {1, 2, 1};
        int32_t result = hor.SetKernel(kTaps, 1);
        if (result != status::Ok) return result;
        yMix.setWeights(int16_t(v.lumaMix[0]), int16_t(v.lumaMix[1]), int16_t(v.lumaMix[2]));
        const int32_t apcOff = settings.levelB == 3 ? 1 : 0;
        yMain.setParamSet(v.paramSet);
        yMain.setApcOff(apcOff);
        yMain.setApcGainMax(v.apcGainMax);
        for (CApcStage *apc : {static_cast<CApcStage *>(&hApc), static_cast<CApcStage *>(&rApc),
                               static_cast<CApcStage *>(&vApc), static_cast<CApcStage *>(&aApc)})
            apc->setApcOff(apcOff);

        const struct {
            CComponent *consumer;
            CComponent *inputs[6]; // in slot order, then null
        } connections[] = {
            {&last, {&colour, &yMain}},
            {&yMain, {&yMix, &colour, &hApc, &rApc, &vApc, &aApc}},
            {&yMix, {&body, &hor, &vh}},
            {&body, {&diff, &ver, &hor, &interp}},
            {&hor, {&ver}},
            {&ver, {&wb}},
            {&interp, {&wb}},
            {&hApc, {&yMix}},
            {&rApc, {&interp}},
            {&vApc, {&interp}},
            {&aApc, {&body}},
            {&colour, {&chroma, &matrix}},
            {&chroma, {&matrix, &hor, &vh}},
            {&matrix, {&vh, &median}},
            {&median, {&circuit}},
            {&circuit, {&diff, &wb}},
            {&vh, {&wb, &diff}},
            {&diff, {&wb}},
            {&wb, {&source}},
        };
        for (const auto &c : connections) {
            for (CComponent *in : c.inputs) {
                if (in == nullptr) break;
                result = c.consumer->AddInput(in);
                if (result != status::Ok) return result;
            }
        }
        return status::Ok;
    }

    StageSettings settings;
    PlaneGeometry geometry; // the last stage reads the crop from it
    CSourceStreamReaderComp source;
    CWhiteBalanceComp wb;
    CVHInterpComp vh;
    CVHDiffComp diff;
    CInterpCircuitComp circuit;
    CMedianComp median;
    CMatrix4x3Comp matrix;
    CChromaSuppressComp chroma;
    CColorSystemComp colour;
    CVerLpfComp ver;
    CHorLpfComp hor;
    CAFilterInterpLpfComp interp;
    CAFilterBodyComp body;
    CRamenToYMixComp yMix;
    CYMainComp yMain;
    CHApcComp hApc;
    CRApcComp rApc;
    CVApcComp vApc;
    CAApcComp aApc;
    CLastStageComp last;
};

// Pulls the crop's rows through the last stage into the opened target.
int32_t driveRows(Jc1Graph &graph, kvlStream *target, kvlStream *host) {
    const int64_t top = graph.geometry.cropTop, height = graph.geometry.cropHeight;
    int32_t result = graph.last.Start(int32_t(top));
    if (result == status::Ok) result = graph.last.WriteOutputRow(target);
    const bool reports =
        host != nullptr && host->Progress != nullptr && host->progressMode == kProgressSteps;
    int64_t reported = 0;
    for (int64_t r = top + 1; result == status::Ok && r < top + height; ++r) {
        const int64_t p = r * 100 / (top + height);
        if (reports && p >= reported + kProgressStep) {
            kvlStreamProgress(host, uint16_t(p), &result);
            if (result != status::Ok) break;
            reported = p;
        }
        result = graph.last.RequestLine(int32_t(r));
        if (result == status::Ok) result = graph.last.WriteOutputRow(target);
    }
    if (result == status::Ok && target->progressMode != kNoProgress && target->Progress != nullptr)
        kvlStreamProgress(target, 100, &result);
    return result;
}

bool cropInsidePlane(const PlaneGeometry &g) {
    return g.planeWidth > 0 && g.planeHeight > 0 && g.cropWidth > 0 && g.cropHeight > 0 &&
           uint32_t(g.cropLeft) + g.cropWidth <= g.planeWidth &&
           uint32_t(g.cropTop) + g.cropHeight <= g.planeHeight;
}

} // namespace

Status RunDevelopPipeline(kvlStream *plane, const PlaneGeometry &geometry,
                          const RawPropertyBlock &block, const EngineDevParamsJC1 &params,
                          int32_t outputKind, kvlStream *target, kvlStream *host) {
    if (plane == nullptr || target == nullptr) return status::MissingCallback;
    const StageSettings settings = settingsFromJC1(params, propertySlot(block, 0x0036));
    Jc1Values values;
    int32_t result = deriveValues(block, params, settings, values);
    if (result != status::Ok) return Status::passOn(result);
    if (!cropInsidePlane(geometry)) return status::BadArgument;

    const int32_t outputSampleSize = (outputKind & 0xFF) == 7 ? 2 : 1;
    Jc1Graph *graph = new (std::nothrow) Jc1Graph(settings, geometry, plane, outputSampleSize);
    if (graph == nullptr) return status::NoMemory;
    result = graph->assemble(values);
    if (result == status::Ok) {
        kvlStreamOpen(target, 3, &result);
        if (result == status::Ok) {
            result = driveRows(*graph, target, host);
            int32_t closed = 0;
            kvlStreamClose(target, &closed);
            if (result == status::Ok) result = closed;
        }
    }
    delete graph;
    return Status::passOn(result);
}

} // namespace kv::img::older
