// What the tests of the engines built on the core share: an engine object
// over a host stream of a file, made by the engine's creation entry point and
// disposed of by its dispose entry point, and a develop region.
#ifndef KV_TEST_CORE_ENGINE_OBJECT_H
#define KV_TEST_CORE_ENGINE_OBJECT_H

#include "core/engineRawObject.h"
#include "deImg.h"
#include "hostStream.h"
#include "rawObjectFixtures.h"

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

} // namespace core_engine_test

#endif
