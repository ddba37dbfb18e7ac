// What the tests of the engines built on the core share: an engine object
// over a host stream of a file, made by the engine's creation entry point and
// disposed of by its dispose entry point, a develop region, and files with
// a raw strip entry changed.
#ifndef KV_TEST_CORE_ENGINE_OBJECT_H
#define KV_TEST_CORE_ENGINE_OBJECT_H

#include "core/developContext.h"
#include "core/engineRawObject.h"
#include "deImg.h"
#include "hostStream.h"
#include "rawObjectFixtures.h"
#include "support/byteView.h"

#include <gtest/gtest.h>

#include <cstring>

namespace core_engine_test {

template <auto Create, auto Dispose> class EngineObject {
public:
    explicit EngineObject(const fixtures::Bytes &file) : host_(file) {
        created_ = Create(host_.stream(), &handle_);
    }
    ~EngineObject() {
        if (handle_ != nullptr) (void)Dispose(handle_);
    }
    EngineObject(const EngineObject &) = delete;
    EngineObject &operator=(const EngineObject &) = delete;

    int32_t createStatus() const { return created_; }
    DEImgRawObject *handle() const { return handle_; }
    kv::img::core::CEngineRawObject &object() const { return *kv::img::core::fromHandle(handle_); }
    testing_support::HostStream &file() { return host_; }

private:
    testing_support::HostStream host_;
    DEImgRawObject *handle_ = nullptr;
    int32_t created_ = 0;
};

// Develop stages that hand every phase to an engine's stages; a test's
// stages take the place of those phases it changes.
class ForwardingStages : public kv::img::core::DevelopStages {
public:
    using Status = kv::img::core::Status;
    using Object = kv::img::core::CEngineRawObject;
    using Develop = kv::img::core::DevelopContext;

    explicit ForwardingStages(kv::img::core::DevelopStages &engine) : engine_(engine) {}

    Status ResolveParams(Object &object, EngineDevParams &working) override {
        return engine_.ResolveParams(object, working);
    }
    Status LoadRawPlane(Object &object, kvlStream **plane) override {
        return engine_.LoadRawPlane(object, plane);
    }
    Status CalcWhiteBalance(Object &object, Develop &develop, EngineDevParamBlock &working,
                            kvlStream *rawPlane, const kv::img::core::PlaneGeometry &geometry,
                            const kv::img::core::CfaColorMap &colorMap) override {
        return engine_.CalcWhiteBalance(object, develop, working, rawPlane, geometry, colorMap);
    }
    Status BuildPipelineParams(Object &object, Develop &develop) override {
        return engine_.BuildPipelineParams(object, develop);
    }
    Status ConvertClickWbCoefs(Object &object, ClickWbBlock &block,
                               kv::img::core::ClickWbDirection direction) override {
        return engine_.ConvertClickWbCoefs(object, block, direction);
    }
    Status BuildPipeline(Object &object, Develop &develop,
                         const kv::img::core::PipelineRequest &request) override {
        return engine_.BuildPipeline(object, develop, request);
    }
    const kv::img::core::EngineRecordSizes *RecordSizes() const override {
        return engine_.RecordSizes();
    }
    kv::img::core::PackedLayout CamParamLayout() const override { return engine_.CamParamLayout(); }
    Status ReadRawInfo(Object &object, kvlStream *file) override {
        return engine_.ReadRawInfo(object, file);
    }
    bool KeepsObjectOfFailedRead() const override { return engine_.KeepsObjectOfFailedRead(); }
    bool TakesFileParams(kv::ByteView payload) const override {
        return engine_.TakesFileParams(payload);
    }

private:
    kv::img::core::DevelopStages &engine_;
};

// An engine object's stages with what each develop's phases wrote into its
// context kept after they ran (the context goes with the develop): the
// resolved block after the white balance, the pipeline parameters after they
// are built, the column window after the run.
class ObservedStages final : public ForwardingStages {
public:
    // Over the object's own stages, in whose place they go.
    explicit ObservedStages(Object &object) : ForwardingStages(*object.stages) {
        object.stages = this;
    }

    Status CalcWhiteBalance(Object &object, Develop &develop, EngineDevParamBlock &working,
                            kvlStream *rawPlane, const kv::img::core::PlaneGeometry &geometry,
                            const kv::img::core::CfaColorMap &colorMap) override {
        const Status s = ForwardingStages::CalcWhiteBalance(object, develop, working, rawPlane,
                                                            geometry, colorMap);
        resolved = develop.Resolved();
        return s;
    }
    Status BuildPipelineParams(Object &object, Develop &develop) override {
        const Status s = ForwardingStages::BuildPipelineParams(object, develop);
        pipelineParams = develop.pipelineParams;
        return s;
    }
    Status BuildPipeline(Object &object, Develop &develop,
                         const kv::img::core::PipelineRequest &request) override {
        const Status s = ForwardingStages::BuildPipeline(object, develop, request);
        firstColumn = develop.firstColumn;
        lastColumn = develop.lastColumn;
        return s;
    }

    EngineDevParamBlock resolved{};
    kv::img::core::PipelineParamBlock pipelineParams{};
    int32_t firstColumn = 0, lastColumn = 0;
};

// A develop region of the record version the core engines read.
inline EngineRegion regionOf(int32_t left, int32_t right, int32_t top, int32_t bottom,
                             int32_t scale = 4096) {
    EngineRegion r{};
    r.version = 2;
    r.left = left;
    r.right = right;
    r.top = top;
    r.bottom = bottom;
    r.scale = scale;
    return r;
}

// The file with the raw directory's strip offset (tag 273) or byte count
// (279) set to a value: the directory is found by its byte-count entry, a
// LONG of the raw strip's length (little-endian file).
inline fixtures::Bytes withRawStripTag(fixtures::Bytes file, uint16_t tag, uint32_t value,
                                       uint32_t stripLength) {
    const auto entryAt = [&](size_t at, uint16_t t) {
        const uint8_t head[8] = {uint8_t(t), uint8_t(t >> 8), 4, 0, 1, 0, 0, 0};
        return at + 12 <= file.size() && std::memcmp(&file[at], head, 8) == 0;
    };
    for (size_t at = 0; at + 12 <= file.size(); ++at) {
        uint32_t length = 0;
        std::memcpy(&length, &file[at + 8], 4);
        if (!entryAt(at, 279) || length != stripLength) continue;
        size_t entry = at;
        while (tag != 279 && entry >= 12 && !entryAt(entry, tag)) entry -= 12;
        EXPECT_TRUE(entryAt(entry, tag));
        std::memcpy(&file[entry + 8], &value, 4);
        return file;
    }
    ADD_FAILURE() << "no raw strip entry";
    return file;
}

} // namespace core_engine_test

#endif
