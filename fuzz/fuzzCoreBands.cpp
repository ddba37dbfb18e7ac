// Whole TR2 files, their sensor strips damaged or not, through the
// full-size develop of every engine built from the core (JE2, JE1, JF1,
// JD2, JD1), on the calling thread alone and in row bands on worker
// threads: whatever the file holds, the banded develop answers the status
// of the one-thread develop and, when that is 0, writes the same rows. A
// fresh object for each develop, so that both decode the strip (the banded
// one while its workers develop the first rows). Files whose sensor is
// larger than 256 x 256 are left to the other targets: the full-size
// develop of a large plane would take the time of many inputs.
//
// Input: a whole raw file.
#include "core/engineRawObject.h"
#include "core/nodeBands.h"
#include "deImg.h"
#include "fuzzHostStream.h"

#include <cstdlib>
#include <string>

namespace {

struct Engine {
    DEImgCreateRawObjectFn create;
    DEImgDevelopFn develop;
    DEImgDisposeRawObjectFn dispose;
};
const Engine kEngines[] = {
    {DEImg_CreateJE2RawObject, DEImg_DevelopJE2, DEImg_DisposeJE2RawObject},
    {DEImg_CreateJE1RawObject, DEImg_DevelopJE1, DEImg_DisposeJE1RawObject},
    {DEImg_CreateJF1RawObject, DEImg_DevelopJF1, DEImg_DisposeJF1RawObject},
    {DEImg_CreateJD2RawObject, DEImg_DevelopJD2, DEImg_DisposeJD2RawObject},
    {DEImg_CreateJD1RawObject, DEImg_DevelopJD1, DEImg_DisposeJD1RawObject},
};

constexpr uint32_t kMaxSensorSamples = 256 * 256;

struct Developed {
    bool made = false; // an object of a sensor small enough was made
    int32_t status = 0;
    std::vector<std::vector<uint8_t>> rows;
};

// The engine's full-size 8-bit develop of the file with the threads given.
Developed developWith(const Engine &engine, const uint8_t *data, size_t size, const char *threads) {
    setenv(kv::img::core::kDevelopThreadsVariable, threads, 1);
    Developed d;
    fuzzing::InputStream input(data, size);
    DEImgRawObject *object = nullptr;
    (void)engine.create(input.stream(), &object);
    fuzzing::checkClosed(input);
    if (object == nullptr) return d;
    const kv::img::core::SensorInfoRecord &sensor = kv::img::core::fromHandle(object)->info.sensor;
    if (uint64_t{sensor[kv::img::core::sensor::Width]} * sensor[kv::img::core::sensor::Height] <=
        kMaxSensorSamples) {
        d.made = true;
        EngineDevParams params{};
        params.valid = 1;
        params.block.colorTemperature = 5200;
        EngineRegion region{};
        region.version = 2;
        region.scale = 4096;
        fuzzing::HostStream output;
        output.recordCalls();
        d.status = engine.develop(object, 0, region, DEIMG_OUTPUT_RGB8, &params, output.stream());
        fuzzing::checkClosed(input);
        KV_FUZZ_CHECK(!output.isOpen());
        d.rows = output.writes();
    }
    KV_FUZZ_CHECK(engine.dispose(object) == 0);
    return d;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    for (const Engine &engine : kEngines) {
        const Developed one = developWith(engine, data, size, "1");
        if (!one.made) continue;
        const Developed banded = developWith(engine, data, size, "4");
        KV_FUZZ_CHECK(banded.made);
        KV_FUZZ_CHECK(banded.status == one.status);
        if (one.status == 0) KV_FUZZ_CHECK(banded.rows == one.rows);
    }
    return 0;
}
