/*
 * Makes test raw files by filling an options record and passing it to the fixture writer, and
 * supplies develop stages that stand in for real processing. Each stage logs its name, copies what
 * it was handed into members and answers a preset status, so a case sets the answers before the
 * develop and reads the copies after it. White balance and the click conversion also change the
 * caller's block, and the pipeline stage writes the output stream.
 */
#include "je2TestSupport.h"

#include "core/paramRecord.h"
#include "support/kvlStreamCalls.h"

#include <cstring>

using namespace kv::img::core;

namespace je2test {

fixtures::RawFileOptions je2Options() {
    fixtures::RawFileOptions o = fixtures::jeDevelopOptions(fixtures::model::kJE2);
    o.modelName = "Kivra JE2 Test Body";
    return o;
}

Bytes je2File(const fixtures::RawFileOptions &options) { return fixtures::rawTr2File(options); }

Bytes je2FileWithStrip(const std::vector<uint16_t> &samples, fixtures::RawFileOptions options) {
    // Only the strip is taken from this second record, so its model id of 0 never reaches the
    // file.
    options.rawStripBytes = fixtures::jeDevelopOptions(0, samples).rawStripBytes;
    return je2File(options);
}

// Row 31, column 0 gives 4061 % 4000 = 61, so 2061: the pattern wraps within the 48 rows.
uint16_t stripSample(uint32_t y, uint32_t x) { return uint16_t(2000 + (y * 131 + x * 17) % 4000); }

Bytes je2PatternFile() {
    std::vector<uint16_t> samples;
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x) samples.push_back(stripSample(y, x));
    return je2FileWithStrip(samples);
}

Bytes je1PatternFile() {
    fixtures::RawFileOptions o = je2Options();
    o.modelId = fixtures::model::kJE1;
    o.modelName = "Kivra JE1 Test Body";
    o.recordBytes[67] = fixtures::wbCameraRecord(fixtures::linearWbCalibration());
    std::vector<uint16_t> samples;
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x) samples.push_back(uint16_t(700 + (y * 13 + x * 7) % 800));
    // The JE1 id and record 67 survive, since just the strip is replaced.
    return je2FileWithStrip(samples, o);
}

// The stamp is evaluated at the moment of the call, which ties the entry to the state at that
// point.
void TestStages::note(const std::string &call) { calls.push_back(stamp ? call + stamp() : call); }

Status TestStages::ResolveParams(Object &object, EngineDevParams &) {
    note("resolve");
    thumbnailFlag = object.thumbnail;
    return Status::passOn(resolveStatus);
}

Status TestStages::LoadRawPlane(Object &, kvlStream **plane) {
    note("raw plane");
    *plane = nullptr;
    return {};
}

Status TestStages::CalcWhiteBalance(Object &, Develop &, EngineDevParamBlock &working, kvlStream *,
                                    const PlaneGeometry &planeGeometry, const CfaColorMap &map) {
    note("white balance");
    geometry = planeGeometry;
    colorMap = map;
    // Written even when wbStatus is an error.
    setClickWb(working, computedWb);
    return Status::passOn(wbStatus);
}

Status TestStages::BuildPipelineParams(Object &, Develop &) {
    note("pipeline params");
    return Status::passOn(paramsStatus);
}

Status TestStages::ConvertClickWbCoefs(Object &, ClickWbBlock &block, ClickWbDirection direction) {
    const bool toCamera = direction == ClickWbDirection::ToCamera;
    note(toCamera ? "to camera" : "to caller");
    // Copied before the shift below: coefficient 1111 is kept as 1111 while the block goes on with
    // 1112.
    if (toCamera) convertedIn = block;
    // The camera's gains are the caller's values plus 1 (and back).
    for (int32_t &c : block.coefficients) c += toCamera ? 1 : -1;
    return Status::passOn(convertStatus[toCamera ? 0 : 1]);
}

Status TestStages::BuildPipeline(Object &object, Develop &develop,
                                 const PipelineRequest &pipeline) {
    note("pipeline");
    request = pipeline;
    region = *develop.region;
    mode = develop.mode;
    thumbnailWidth = develop.thumbnailWidth;
    thumbnailHeight = develop.thumbnailHeight;
    // Runs after the copies above and before any output, so the hook can act on the object
    // mid-develop.
    if (onPipeline) onPipeline(object);
    // A preset failure leaves the output unopened.
    if (pipelineStatus != 0) return Status::passOn(pipelineStatus);
    int32_t err = 0;
    kvlStreamOpen(pipeline.output, 3, &err);
    // With rows at 0 the output is opened and closed empty and row may stay unset; otherwise row
    // must be set. A failed open skips the loop.
    for (int32_t y = 0; y < rows && err == 0; ++y) {
        Bytes bytes = row(y);
        auto length = uint32_t(bytes.size());
        pipeline.output->Write(pipeline.output->context, bytes.data(), &length, &err);
    }
    if (err != 0) return Status::passOn(err);
    kvlStreamClose(pipeline.output, &err);
    return Status::passOn(err);
}

std::unique_ptr<EngineDevParams> params(ClickWbBlock click) {
    auto p = std::make_unique<EngineDevParams>();
    // Must come before the setters, which write into the cleared block; fields not set below stay
    // 0.
    std::memset(p.get(), 0, sizeof *p);
    p->valid = 1;
    setClickWb(p->block, click);
    setField(p->block, block::MedianSwitch, 77);
    setField(p->block, block::DevelopRecord, 1);
    setField(p->block, block::ReservedWord, 55);
    return p;
}

} // namespace je2test
