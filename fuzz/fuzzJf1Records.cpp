// The JF1 engine's camera records under damage: the raw information of a
// JF1 file whose sensor geometry (record 66), camera record (67) and packed
// colour data (68) the input patches and may cut short is read into a holder
// of this engine's sizes (filing through its develop-information record,
// unpacking by its layout); the patch is also written as it is into a sink
// over that record. A develop record made of the input's settings is then
// resolved and the pipeline parameters built from it, with an external
// LookSet record of the input's bytes. Before the block, the white balance
// and colour calculation runs on the resolved record and on the record as
// the input gives it (unresolved), a click reading the file's bytes as its
// plane by the patched sensor geometry, and the click coefficients taken
// from the patch convert both ways. Whatever the records and settings say,
// the file stream and the plane end closed, the resolved settings lie in
// this engine's ranges, the calculation answers 0 or the click's 96 and
// sets the neutral-matrix flag by the neutral switch, a conversion answers
// 0 or 98, and the block is built.
//
// Input: the JF1 targets' form (fuzzJf1Input.h).
#include "JF1/jf1ColorCalc.h"
#include "JF1/jf1PackedLayout.h"
#include "JF1/jf1Params.h"
#include "JF1/jf1Records.h"
#include "core/camParamHolder.h"
#include "core/paramRecord.h"
#include "fuzzCameraRecords.h"
#include "fuzzHostStream.h"
#include "fuzzJf1Input.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

namespace jf1 = kv::img::jf1;
namespace core = kv::img::core;

namespace {

const fixtures::RawFileOptions &baseOptions() {
    static const fixtures::RawFileOptions options =
        fixtures::jf1DevelopOptions(fixtures::model::kJF1[0]);
    return options;
}

bool within(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

void checkResolved(const EngineDevParamBlock &b) {
    KV_FUZZ_CHECK(within(b.colorTemperature, 2800, 10000));
    KV_FUZZ_CHECK(within(b.wbShiftCross, -9, 9) && within(b.wbShiftTemp, -9, 9));
    KV_FUZZ_CHECK(b.styleMode == 0 || b.styleMode == 5);
    KV_FUZZ_CHECK(within(b.levelA, -4, 4) && within(b.toneLevel, -4, 4));
    KV_FUZZ_CHECK(within(b.matrixLevel, -4, 4) && within(b.levelB, 0, 7));
    KV_FUZZ_CHECK(within(b.colorSpace, 1, 2) && within(b.exposure, -20, 20));
    KV_FUZZ_CHECK(within(b.altOption1, 0, 4) && within(b.altOption2, 0, 4));
    KV_FUZZ_CHECK(b.lookSet == -2 || within(b.lookSet, 65, 67) || within(b.lookSet, 129, 134));
    for (const EngineToneCurve &curve : b.toneCurves) KV_FUZZ_CHECK(within(curve.count, 0, 12));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::optional<fuzzing::Jf1Input> in = fuzzing::readJf1Input(data, size);
    if (!in) return 0;
    const uint8_t flags = in->flags;
    EngineDevParams params = in->params;
    const kv::ByteView external(in->external, uint32_t(in->externalLength));
    const uint8_t *rest = in->patch;
    const size_t left = in->patchSize;

    // The patch as a write of property records into the engine's record.
    {
        auto record = std::make_unique<jf1::DevInfoRecord>();
        kvlStream *sink = core::makeDevInfoSink(record.get());
        KV_FUZZ_CHECK(sink != nullptr);
        uint32_t length = uint32_t(left);
        int32_t err = 0x55;
        sink->Write(sink->context, rest, &length, &err);
        KV_FUZZ_CHECK(err == 0);
        (void)core::disposeDevInfoSink(sink);
    }

    // The patch over the camera records of a JF1 file.
    const std::optional<fixtures::Bytes> patched =
        fuzzing::patchedTr2File(baseOptions(), flags & 7, in->offset, rest, left);
    if (!patched) return 0; // a record the format cannot carry
    const fixtures::Bytes &file = *patched;

    fuzzing::InputStream input(file.data(), file.size());
    core::RawInfoBlock info;
    const std::unique_ptr<core::CCamParamHolder> holder =
        core::CCamParamHolder::Create(&info, jf1::kRecordSizes, jf1::kPackedLayout);
    KV_FUZZ_CHECK(holder != nullptr);
    (void)holder->ReadRawInfo(input.stream());
    fuzzing::checkClosed(input);

    // The colour calculation on the block as given, then as resolved.
    core::SensorInfoRecord sensor = info.sensor;
    const core::PlaneGeometry geometry = core::sensorInfoToPlaneGeometry(sensor);
    const auto calculate = [&](EngineDevParamBlock &block) {
        fuzzing::InputStream plane(file.data(), file.size());
        auto caller = std::make_unique<EngineDevParamBlock>();
        const core::Status s = jf1::calcWhiteBalance(*holder, plane.stream(), geometry,
                                                     {1, 0, 3, 2}, 8, *caller, block, external);
        KV_FUZZ_CHECK(s.ok() || s.number() == 96);
        KV_FUZZ_CHECK(info.neutralMatrixFlag == (block.neutral == 1 ? 1 : 0));
        fuzzing::checkClosed(plane);
    };
    auto given = std::make_unique<EngineDevParamBlock>(params.block);
    calculate(*given);
    ClickWbBlock coefficients{1, {}};
    std::memcpy(coefficients.coefficients, rest, std::min<size_t>(left, 16));
    for (auto direction : {core::ClickWbDirection::ToCamera, core::ClickWbDirection::ToCaller}) {
        const core::Status s = jf1::convertClickWbCoefs(*holder, direction, coefficients);
        KV_FUZZ_CHECK(s.ok() || s.number() == 98);
    }

    KV_FUZZ_CHECK(jf1::resolveParams(info, params).ok());
    checkResolved(params.block);
    calculate(params.block);
    core::PipelineParamBlock block;
    jf1::PipelineParamTail tail;
    KV_FUZZ_CHECK(jf1::buildPipelineParams(*holder, params.block, external, block, tail).ok());
    return 0;
}
