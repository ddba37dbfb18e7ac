// What the JE2 engine's tests share: raw files of a JE2 camera with the
// records the engine reads (invented values), an engine object made over one
// through the creation entry point, and develop stages that record what the
// driver hands them and answer what a case needs.
#ifndef KV_TEST_JE2_SUPPORT_H
#define KV_TEST_JE2_SUPPORT_H

#include "JE2/je2Records.h"
#include "core/developContext.h"
#include "core/engineObject.h"
#include "core/engineRawObject.h"
#include "deImg.h"
#include "hostStream.h"
#include "rawObjectFixtures.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace je2test {

using fixtures::Bytes;

// A JE2 raw file: 64 x 48 sensor with a 56 x 44 crop, black levels 510, 511,
// 512, 513, an inverse tone table i -> 16 i, and the image size of the crop.
fixtures::RawFileOptions je2Options();
Bytes je2File(const fixtures::RawFileOptions &options = je2Options());

// The file with a sensor strip of 64 x 48 samples (row by row, black
// levels included), written by the test-side lossless writer.
Bytes je2FileWithStrip(const std::vector<uint16_t> &samples,
                       fixtures::RawFileOptions options = je2Options());
// A sensor pattern for the strip: samples 2000..5999 varying by row and column.
uint16_t stripSample(uint32_t y, uint32_t x);
// The file with the pattern as its strip.
Bytes je2PatternFile();
// A JE1 file with a calibrated white-balance record and a pattern of its own.
Bytes je1PatternFile();

// An engine object over a host stream of the file, made by the creation
// entry point; disposed of with the object.
class Engine
    : public core_engine_test::EngineObject<DEImg_CreateJE2RawObject, DEImg_DisposeJE2RawObject> {
public:
    explicit Engine(const Bytes &file = je2File()) : EngineObject(file) {}
};

// Stages that log each call and answer from their settings.
class TestStages final : public kv::img::core::DevelopStages {
public:
    using Status = kv::img::core::Status;
    using Object = kv::img::core::CEngineRawObject;
    using Develop = kv::img::core::DevelopContext;

    const kv::img::core::EngineRecordSizes *RecordSizes() const override {
        return &kv::img::je2::kRecordSizes;
    }
    Status ResolveParams(Object &object, EngineDevParams &working) override;
    Status LoadRawPlane(Object &object, kvlStream **plane) override;
    Status CalcWhiteBalance(Object &object, Develop &develop, EngineDevParamBlock &working,
                            kvlStream *rawPlane, const kv::img::core::PlaneGeometry &geometry,
                            const kv::img::core::CfaColorMap &colorMap) override;
    Status BuildPipelineParams(Object &object, Develop &develop) override;
    Status ConvertClickWbCoefs(Object &object, ClickWbBlock &block,
                               kv::img::core::ClickWbDirection direction) override;
    Status BuildPipeline(Object &object, Develop &develop,
                         const kv::img::core::PipelineRequest &request) override;

    // Answers (0 unless set).
    int32_t resolveStatus = 0, wbStatus = 0, paramsStatus = 0, pipelineStatus = 0;
    int32_t convertStatus[2] = {0, 0}; // to the camera, back to the caller
    // The white balance writes these coefficients (valid 1) into the working block.
    ClickWbBlock computedWb{1, {1111, 2222, 3333, 4444}};
    // The pipeline writes rows: the row producer gives row y's bytes.
    std::function<Bytes(int32_t y)> row;
    int32_t rows = 0;
    // Runs first in the pipeline run.
    std::function<void(Object &)> onPipeline;
    // Appended to each call's name in `calls` (e.g. the progress reports so far).
    std::function<std::string()> stamp;

    // What the stages saw.
    std::vector<std::string> calls;
    kv::img::core::PlaneGeometry geometry{};
    kv::img::core::CfaColorMap colorMap{};
    kv::img::core::PipelineRequest request{};
    EngineRegion region{};
    int32_t mode = -1;
    uint16_t thumbnailFlag = 0;
    // The thumbnail planes' size the run was handed.
    uint16_t thumbnailWidth = 0, thumbnailHeight = 0;
    ClickWbBlock convertedIn{};

private:
    void note(const std::string &call);
};

// An output stream that asks for progress steps (or the given mode) and
// records what it receives.
class Output : public testing_support::HostStream {
public:
    explicit Output(uint16_t progressMode = KVL_PROGRESS_STEPS) {
        setProgressMode(progressMode);
        recordCalls();
    }
};

// A region record (version 2 as the develop library sends it).
inline EngineRegion region(int32_t left, int32_t right, int32_t top, int32_t bottom,
                           int32_t scale = 4096) {
    return core_engine_test::regionOf(left, right, top, bottom, scale);
}

// A develop record with valid parameters (valid 1) and a click block.
std::unique_ptr<EngineDevParams> params(ClickWbBlock click = {});

} // namespace je2test

#endif
