/*
 * Turns one develop request into output rows. RunDevelopPipeline reads the stage settings, derives
 * the values that depend on colour temperature and ISO code, and then hands developRows a callback
 * that makes a Jc1Graph. A graph builds its stages from two tables, the factories and the wiring,
 * and then writes the derived values into them. Samples pass from the source reader through the
 * white balance, split into a colour branch ending in the colour system and a luminance branch
 * ending in YMain, and meet again in the RGB output stage.
 */
#include "JC1/jc1Pipeline.h"

#include "JC1/jc1AFilterStages.h"
#include "JC1/jc1ApcStages.h"
#include "JC1/jc1ColourStages.h"
#include "JC1/jc1ColourSystemStage.h"
#include "JC1/jc1InterpStages.h"
#include "JC1/jc1LuminanceStages.h"
#include "JC1/jc1MedianStage.h"
#include "JC1/jc1ParamTables.h"
#include "JC1/jc1RgbOutputStage.h"
#include "JC1/jc1SourceStages.h"
#include "JC1/jc1StageSettings.h"
#include "older/developRows.h"
#include "older/stageNames.h"
#include "older/tableGraph.h"

#include <new>

namespace kv::img::jc1 {

using older::cropInsidePlane;
using older::developRows;
using older::kAFilterBodyName;
using older::kChromaSuppressName;
using older::kColourSystemName;
using older::kInterpCircuitName;
using older::kMatrix4x3Name;
using older::kRgbOutputStageName;
using older::PlaneGeometry;
using older::propertySlot;
using older::RowReports;
using older::StageSetupOf;
using older::TableGraph;
using older::WiringRow;

namespace {

// The least rise of the row percent between two reports.
constexpr int32_t kProgressStep = 6;

// What the settings steps derive from the file's records.
struct Jc1Values {
    int32_t matrix[12] = {};
    int32_t crossMix[4] = {};
    int32_t saturation[7] = {};
    int32_t lumaMix[3] = {};
    int32_t cbGain = 0, crGain = 0;
    int32_t paramSet = 0;
    // Plateau of the detail gain, taken from the LEVEL_B row and the ISO set together, so it can
    // only be filled once both are known.
    int32_t apcGainMax = 0;
};

// Finds the colour temperature first, because the four table lookups are keyed by it, then the ISO
// set, and last the gain plateau. The first failing step ends the chain and its status is
// returned; v may then be partly filled, and the caller drops it.
Status deriveValues(const RawPropertyBlock &block, const EngineDevParamsJC1 &params,
                    const StageSettings &settings, Jc1Values &v) {
    int32_t kelvin = 0;
    // Only a wb.valid of exactly 1 counts as gains given, which is what lets WB modes 15 and 16
    // take the click entry.
    Status result = DevelopColourTemperature(block, params.wbMode, params.wb.valid == 1, &kelvin);
    if (result != status::Ok) return result;
    EngineParamTables tables;
    // This record already lies in host order in the block, so the view must use the machine's own
    // order; the table of record 0x0036 is kept as stored and is read as little-endian instead.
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
    // Both numbers index fixed arrays on the next line, four rows and five sets, so they are
    // checked before use.
    if (row < 0 || v.paramSet < 0 || v.paramSet >= kParamSets) return status::BadArgument;
    // Example: LEVEL_B 3 gives row 3 and ISO code 224 gives set 2, so the value comes from table
    // byte 84 + 124 x 3 + 114 + 2 x 2 = 574.
    v.apcGainMax = settings.apcRows[row].gainMax[v.paramSet];
    return status::Ok;
}

using Jc1Setup = StageSetupOf<StageSettings>;
using Jc1Stages = TableGraph<CComponent, Jc1Setup>;
using Nodes = Jc1Stages::Nodes;

// The names are arrays at namespace scope because set takes its name as a template argument, and a
// string literal cannot be one.
constexpr char kWhiteBalanceName[] = "White Balance";
constexpr char kVHInterpName[] = " hokan VH Proc ";
constexpr char kVHDiffName[] = "VHDiff";
constexpr char kVerLpfName[] = "VerLpf for A-Filter";
constexpr char kAFilterInterpLpfName[] = "A-Filter Hokan LPF";
constexpr char kYMixName[] = "Ramen to YMIX";
constexpr char kHApcName[] = "H-APC Procs";
constexpr char kRApcName[] = "R-APC Procs";
constexpr char kVApcName[] = "V-APC Procs";
constexpr char kAApcName[] = "A-APC Procs";

// The factories, by the arguments the stages take after their name.
template <class Stage, const char *Name> CComponent *set(Nodes &n, const Jc1Setup &s) {
    // The name is a template argument so that each instantiation has the plain factory signature a
    // row of kStages needs. The stages receive the graph's settings by reference.
    return n.Add<Stage>(Name, s.w(), s.h(), 4, s.settings);
}
// The one factory that is handed the plane; the wiring passes its samples on through the white
// balance.
CComponent *source(Nodes &n, const Jc1Setup &s) {
    return n.Add<CSourceStreamReaderComp>(s.plane, s.w(), s.h(), 2, 0, s.h() - 1);
}
// Takes no settings, so the median switch has to be applied later, in assemble.
CComponent *median(Nodes &n, const Jc1Setup &s) {
    return n.Add<CMedianComp>("Median CrCb", s.w(), s.h(), 1);
}
// Has its own factory because the constructor takes no sample size, which set would pass.
CComponent *chroma(Nodes &n, const Jc1Setup &s) {
    return n.Add<CChromaSuppressComp>(kChromaSuppressName, s.w(), s.h(), s.settings);
}
// Takes no settings either; its taps are installed by assemble after the build.
CComponent *horLpf(Nodes &n, const Jc1Setup &s) {
    return n.Add<CHorLpfComp>("HorLpf for A-Filter after V-LPF", 3, s.w(), s.h(), 4, 1);
}
CComponent *yMain(Nodes &n, const Jc1Setup &s) {
    return n.Add<CYMainComp>("YMain Procs", s.w(), s.h(), 4, 0, s.settings);
}
// The only stage whose sample size follows the requested output instead of being fixed here.
CComponent *last(Nodes &n, const Jc1Setup &s) {
    return n.Add<CLastStageComp>(kRgbOutputStageName, s.w(), s.h(), s.outputSampleSize);
}

// The twenty stages in the order they are built.
constexpr Jc1Stages::StageRow kStages[] = {
    {kKindSourceReader, source},
    {kKindWhiteBalance, set<CWhiteBalanceComp, kWhiteBalanceName>},
    {kKindVHInterp, set<CVHInterpComp, kVHInterpName>},
    {kKindVHDiff, set<CVHDiffComp, kVHDiffName>},
    {kKindInterpCircuit, set<CInterpCircuitComp, kInterpCircuitName>},
    {kKindMedian, median},
    {kKindMatrix4x3, set<CMatrix4x3Comp, kMatrix4x3Name>},
    {kKindChromaSuppress, chroma},
    {kKindColourSystem, set<CColorSystemComp, kColourSystemName>},
    {kKindVerLpf, set<CVerLpfComp, kVerLpfName>},
    {kKindHorLpf, horLpf},
    {kKindAFilterInterpLpf, set<CAFilterInterpLpfComp, kAFilterInterpLpfName>},
    {kKindAFilterBody, set<CAFilterBodyComp, kAFilterBodyName>},
    {kKindYMix, set<CRamenToYMixComp, kYMixName>},
    {kKindYMain, yMain},
    {kKindHApc, set<CHApcComp, kHApcName>},
    {kKindRApc, set<CRApcComp, kRApcName>},
    {kKindVApc, set<CVApcComp, kVApcName>},
    {kKindAApc, set<CAApcComp, kAApcName>},
    {kKindRgbOutput, last},
};

// Each consumer's inputs in slot order.
constexpr WiringRow kWiring[] = {
    {kKindRgbOutput, {kKindColourSystem, kKindYMain}},
    {kKindYMain, {kKindYMix, kKindColourSystem, kKindHApc, kKindRApc, kKindVApc, kKindAApc}},
    {kKindYMix, {kKindAFilterBody, kKindHorLpf, kKindVHInterp}},
    {kKindAFilterBody, {kKindVHDiff, kKindVerLpf, kKindHorLpf, kKindAFilterInterpLpf}},
    {kKindHorLpf, {kKindVerLpf}},
    {kKindVerLpf, {kKindWhiteBalance}},
    {kKindAFilterInterpLpf, {kKindWhiteBalance}},
    {kKindHApc, {kKindYMix}},
    {kKindRApc, {kKindAFilterInterpLpf}},
    {kKindVApc, {kKindAFilterInterpLpf}},
    {kKindAApc, {kKindAFilterBody}},
    {kKindColourSystem, {kKindChromaSuppress, kKindMatrix4x3}},
    {kKindChromaSuppress, {kKindMatrix4x3, kKindHorLpf, kKindVHInterp}},
    {kKindMatrix4x3, {kKindVHInterp, kKindMedian}},
    {kKindMedian, {kKindInterpCircuit}},
    {kKindInterpCircuit, {kKindVHDiff, kKindWhiteBalance}},
    {kKindVHInterp, {kKindWhiteBalance, kKindVHDiff}},
    {kKindVHDiff, {kKindWhiteBalance}},
    {kKindWhiteBalance, {kKindSourceReader}},
};

// One develop's graph: its settings and geometry, which its stages refer
// to, and the stages, destroyed before them.
struct Jc1Graph {
    // Copies the settings, so a graph does not depend on the caller's record. The stages do not
    // exist until assemble has run.
    Jc1Graph(const StageSettings &given, const PlaneGeometry &g) : settings(given), geometry(g) {}

    // Builds and wires the stages at the develop's lane set, then writes the
    // settings the assembly gives them.
    [[nodiscard]] Status assemble(older::GraphPlane plane, int32_t outputSampleSize,
                                  const Jc1Values &v, KvLaneSet lanes) {
        const Jc1Setup setup{settings, geometry, plane, outputSampleSize, lanes};
        // Must come first: the As lookups below need the stages to exist. On failure nothing
        // further is set, and the caller gets the build's status.
        if (Status s = stages.Build(kStages, kWiring, setup); !s.ok()) return s;
        // Only -1 changes the mode; with any other switch value the stage keeps the mode it was
        // constructed with.
        if (settings.medianSwitch == -1) stages.As<CMedianComp>(kKindMedian).setMode(0);
        stages.As<CMatrix4x3Comp>(kKindMatrix4x3).setMatrix(v.matrix);
        auto &chroma = stages.As<CChromaSuppressComp>(kKindChromaSuppress);
        chroma.setGains(v.cbGain, v.crGain);
        // Nine words, the length of one chromaRows entry. For ISO set 2 that entry starts at table
        // byte 2890 + 18 x 2 = 2926.
        int32_t row[9];
        readChromaSuppressRow(settings, v.paramSet, row);
        chroma.setFieldsFromRow(row);
        chroma.setParamSet(v.paramSet);
        auto &colour = stages.As<CColorSystemComp>(kKindColourSystem);
        colour.setCrossMix(v.crossMix);
        colour.setSaturation(v.saturation);
        colour.setParamSet(v.paramSet);
        // A three-tap kernel whose centre counts twice as much as each neighbour.
        static const int32_t kTaps[3] = {1, 2, 1};
        if (Status result = stages.As<CHorLpfComp>(kKindHorLpf).SetKernel(kTaps, 1);
            result != status::Ok)
            return result;
        // The weights are narrowed from 32 to 16 bits, so they must lie in -32768..32767; a table
        // value of 40000 would arrive as -25536.
        stages.As<CRamenToYMixComp>(kKindYMix).setWeights(
            int16_t(v.lumaMix[0]), int16_t(v.lumaMix[1]), int16_t(v.lumaMix[2]));
        // LEVEL_B 3 switches the detail off. The wiring is the same for every level, so the detail
        // stages are still built and YMain keeps its inputs; the flag has to reach YMain and all
        // four of them to keep them in step.
        const int32_t apcOff = settings.levelB == 3 ? 1 : 0;
        auto &main = stages.As<CYMainComp>(kKindYMain);
        main.setParamSet(v.paramSet);
        main.setApcOff(apcOff);
        main.setApcGainMax(v.apcGainMax);
        for (int32_t kind : {kKindHApc, kKindRApc, kKindVApc, kKindAApc})
            stages.As<CApcStage>(kind).setApcOff(apcOff);
        return status::Ok;
    }

    // The end of the graph: no row of kWiring lists this stage as an input. Call it only after
    // assemble has succeeded.
    CLastStageComp &last() const { return stages.As<CLastStageComp>(kKindRgbOutput); }

    // Keep stages declared last. Members are destroyed in reverse order, so the stages go while
    // the settings they refer to still exist.
    StageSettings settings;
    PlaneGeometry geometry;
    Jc1Stages stages;
};

} // namespace

// Runs every check that needs no graph before developRows is entered, so a refused request costs
// no stage and leaves the target unopened. The settings and values live in this frame and are only
// read by the graphs made below.
Status RunDevelopPipeline(kvlStream *plane, const PlaneGeometry &geometry,
                          const RawPropertyBlock &block, const EngineDevParamsJC1 &params,
                          int32_t outputKind, kvlStream *target, kvlStream *host, KvLaneSet lanes,
                          older::DecodingRows decoding) {
    if (plane == nullptr || target == nullptr) return status::MissingCallback;
    const StageSettings settings = settingsFromJC1(params, propertySlot(block, 0x0036));
    Jc1Values values;
    if (const Status result = deriveValues(block, params, settings, values); !result.ok())
        return result;
    if (!cropInsidePlane(geometry)) return status::BadArgument;

    // Only the low byte of the kind counts: 7 and 0x107 both give two bytes a sample, and anything
    // else, 4 included, gives one.
    const int32_t outputSampleSize = (outputKind & 0xFF) == 7 ? 2 : 1;
    const RowReports reports{host, kProgressStep, 0, true};
    return developRows<CLastStageComp, Jc1Graph>(
        plane, geometry, outputSampleSize, reports, target,
        [&](older::GraphPlane over, std::unique_ptr<Jc1Graph> *made) -> Status {
            // The non-throwing new turns a failed allocation of the graph into a status. It runs
            // once for each graph wanted, so with several workers each gets its own copy of the
            // settings.
            made->reset(new (std::nothrow) Jc1Graph(settings, geometry));
            if (!*made) return status::NoMemory;
            // The graph already belongs to made here, so a failed assemble leaks nothing.
            return (*made)->assemble(over, outputSampleSize, values, lanes);
        },
        decoding);
}

} // namespace kv::img::jc1
