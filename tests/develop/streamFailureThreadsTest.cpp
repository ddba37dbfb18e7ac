// A host stream whose reads fail over a stretch of the file, inside the
// sensor data's coded part or past it, answers a develop the same on one
// thread and on eight, and on success gives the same rows: the split
// decodes of the older engines read no further than the stream decoders
// would, or hand the plane to them. Each engine's plug-in is loaded from
// the kit's output folder and developed through its own entry points; its
// file carries bytes behind the coded data, more than a stream decoder's
// read ahead, as the rest of a camera's file lies there.
#include "developThreads.h"
#include "hostStream.h"
#include "ja1DevelopSupport.h"
#include "jb1Fixtures.h"
#include "jc1Files.h"
#include "jc2DevelopSupport.h"
#include "rawObjectFixtures.h"
#include "trwSensorFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <dlfcn.h>
#include <functional>
#include <string>
#include <vector>

namespace stream_failure_threads_tests {
namespace {

using Bytes = std::vector<uint8_t>;
using testing_support::Call;
using testing_support::HostStream;

constexpr int32_t kInjected = 0x7A11;
// Bytes behind the coded data: more than the 64 KiB the TRW stream decoder
// reads at a time.
constexpr uint32_t kTrail = 80 * 1024;
constexpr uint32_t kPastReadAhead = 72 * 1024;

// A file and where its sensor data's coded part starts (0: not told) and
// ends.
struct EngineFile {
    Bytes bytes;
    uint32_t codedEnd;
    uint32_t codedStart = 0;
};

// A TRW file of the older engines: the sensor data right behind the
// 26-byte header, the trail inside the sensor record after the coded
// blocks; or, cut short, `kept` of the coded blocks and nothing after them.
EngineFile trwFile(const fixtures::OlderTrwSpec &spec, const std::vector<uint16_t> &samples,
                   double kept = 1) {
    Bytes sensor = fixtures::encodeTrwSensor(samples, spec.sensor[1], spec.sensor[2]);
    const auto codedStart = uint32_t(26 + uint32_t{spec.sensor[1]} * spec.sensor[2] / 4);
    if (kept < 1) sensor.resize(size_t(double(sensor.size() - (codedStart - 26)) * kept) +
                                (codedStart - 26));
    const auto codedEnd = uint32_t(26 + sensor.size());
    if (kept == 1) sensor.insert(sensor.end(), kTrail, 0x5C);
    return {fixtures::olderTrwFile(spec, sensor), codedEnd, codedStart};
}

// A TR2 file, the trail behind its last byte.
EngineFile tr2File(Bytes file) {
    const auto codedEnd = uint32_t(file.size());
    file.insert(file.end(), kTrail, 0x5C);
    return {file, codedEnd};
}

uint16_t pattern(uint32_t x, uint32_t y, uint32_t base) {
    return uint16_t(base + (y * 53 + x * 29) % 1200);
}

// Sensor words of a sensor of 320 x 240 with the crop (8, 4) to (311, 235)
// and a mask of columns 0 to 3.
void put320x240(fixtures::OlderTrwSpec &spec) {
    const std::array<uint16_t, 13> words = {34, 320, 240, 0, 0, 8, 4, 311, 235, 0, 0, 4, 239};
    std::copy(words.begin(), words.end(), spec.sensor.begin());
}

std::vector<uint16_t> samples320x240(uint32_t base) {
    std::vector<uint16_t> s(320 * 240);
    for (uint32_t y = 0; y < 240; ++y)
        for (uint32_t x = 0; x < 320; ++x) s[y * 320 + x] = x < 4 ? 128 : pattern(x, y, base);
    return s;
}

EngineFile jc1File(double kept = 1) {
    jc1_files::Jc1File f;
    f.sample = [](uint32_t x, uint32_t y) { return pattern(x, y, 1000); };
    return trwFile(jc1_files::jc1Spec(f), jc1_files::jc1Samples(f), kept);
}

EngineFile jc2File(double kept = 1) {
    fixtures::OlderTrwSpec spec = jc2_files::jc2DevelopSpec();
    put320x240(spec);
    std::vector<uint16_t> samples = jc2_files::flatSamples(spec, 0);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint16_t(samples[i] + pattern(uint32_t(i % 320), uint32_t(i / 320), 2000));
    return trwFile(spec, samples, kept);
}

EngineFile ja1File(double kept = 1) {
    fixtures::OlderTrwSpec spec = ja1_tests::developableSpec(fixtures::ja1TrwSpec());
    put320x240(spec);
    spec.words[0x1031] = std::vector<uint16_t>(spec.sensor.begin(), spec.sensor.end());
    return trwFile(spec, samples320x240(300), kept);
}

EngineFile jb1File() {
    const Bytes sensor = fixtures::jb1SensorStrip(
        fixtures::kJb1ModelE01, [](uint32_t x, uint32_t y) { return pattern(x, y, 900); });
    const Bytes thumbnail =
        fixtures::jb1ThumbnailStrip([](uint32_t, uint32_t, uint32_t) { return uint16_t(1000); });
    return tr2File(fixtures::jb1Tr2File(fixtures::jb1MakerNoteSpec(fixtures::kJb1ModelE01), sensor,
                                        thumbnail));
}

EngineFile je2File() {
    std::vector<uint16_t> samples(64 * 48);
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x) samples[y * 64 + x] = pattern(x, y, 700);
    return tr2File(
        fixtures::rawTr2File(fixtures::jeDevelopOptions(fixtures::model::kJE2, samples)));
}

// An engine's plug-in, loaded for the test.
class Plugin {
public:
    explicit Plugin(const std::string &code)
        : code_(code),
          handle_(dlopen((std::string(KV_ENGINE_DIR) + "/dvEng" + code + ".tvl").c_str(),
                         RTLD_NOW | RTLD_LOCAL)) {}
    ~Plugin() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    Plugin(const Plugin &) = delete;
    Plugin &operator=(const Plugin &) = delete;
    bool loaded() const { return handle_ != nullptr; }
    template <class Fn> Fn entry(const std::string &name) const {
        return reinterpret_cast<Fn>(dlsym(handle_, ("DEImg_" + name).c_str()));
    }
    template <class Fn> Fn object(const char *what) const {
        return entry<Fn>(std::string(what) + code_ + "RawObject");
    }

private:
    std::string code_;
    void *handle_;
};

EngineRegionOld olderRegion(int16_t scale) {
    EngineRegionOld r{};
    r.scale = scale;
    return r;
}

// A develop of the whole image into `out` through the plug-in's entry:
// full size, JB1 at an eighth (its sensor is large).
int32_t developWhole(const Plugin &plugin, const std::string &code, DEImgRawObject *object,
                     kvlStream *out) {
    if (code == "JB1")
        return plugin.entry<DEImgDevelopJB1Fn>("DevelopJB1")(object, nullptr, 32, 4, nullptr, out,
                                                             olderRegion(512), nullptr, 0);
    if (code == "JE2") {
        EngineDevParams params{};
        params.valid = 1;
        EngineRegion region{};
        region.version = 2;
        region.scale = 4096;
        return plugin.entry<DEImgDevelopFn>("DevelopJE2")(object, 0, region, 4, &params, out);
    }
    // The older engines' records are unused with a null record; each entry
    // is called through its own type.
    const EngineRegionOld whole = olderRegion(4096);
    if (code == "JC1")
        return plugin.entry<DEImgDevelopJC1Fn>("DevelopJC1")(object, 0, 0, 4, nullptr, out, whole,
                                                             nullptr, 0);
    if (code == "JC2")
        return plugin.entry<DEImgDevelopJC2Fn>("DevelopJC2")(object, 0, 0, 4, nullptr, out, whole,
                                                             nullptr, 0);
    return plugin.entry<DEImgDevelopJA1Fn>("DevelopJA1")(object, 0, 0, 4, nullptr, out, whole,
                                                         nullptr, 0);
}

struct Outcome {
    int32_t status = -1;
    std::vector<Bytes> rows;
};

// One develop of the file on the threads given into a recording output,
// which `prepare` may set to fail.
Outcome developOn(const Plugin &plugin, const std::string &code, const Bytes &file,
                  const char *threads, const std::function<void(HostStream &)> &prepare = {}) {
    const testing_support::DevelopThreads setting(threads);
    HostStream host(file);
    DEImgRawObject *object = nullptr;
    Outcome got;
    if (plugin.object<DEImgCreateRawObjectFn>("Create")(host.stream(), &object) != 0) return got;
    HostStream out;
    out.recordCalls();
    if (prepare) prepare(out);
    got.status = developWhole(plugin, code, object, out.stream());
    got.rows = out.writes();
    EXPECT_EQ(plugin.object<DEImgDisposeRawObjectFn>("Dispose")(object), 0);
    EXPECT_FALSE(out.isOpen());
    return got;
}

TEST(StreamFailure, AnswersAndRowsDoNotDependOnTheThreads) {
    struct Engine {
        const char *code;
        std::function<EngineFile()> file;
    } engines[] = {
        {"JC1", [] { return jc1File(); }}, {"JC2", [] { return jc2File(); }},
        {"JA1", [] { return ja1File(); }}, {"JB1", jb1File},
        {"JE2", je2File},
    };
    for (const Engine &e : engines) {
        SCOPED_TRACE(e.code);
        const Plugin plugin(e.code);
        ASSERT_TRUE(plugin.loaded()) << dlerror();
        const EngineFile file = e.file();
        struct Window {
            const char *what;
            uint32_t from; // 0: no failure
        } windows[] = {
            {"no failing reads", 0},
            {"inside the coded data", file.codedEnd - 1024},
            {"past the coded data", file.codedEnd + kPastReadAhead},
        };
        Outcome whole;
        for (const Window &w : windows) {
            SCOPED_TRACE(w.what);
            Outcome first;
            for (const char *threads : {"1", "8"}) {
                SCOPED_TRACE(std::string("threads ") + threads);
                const testing_support::DevelopThreads setting(threads);
                HostStream host(file.bytes);
                DEImgRawObject *object = nullptr;
                ASSERT_EQ(plugin.object<DEImgCreateRawObjectFn>("Create")(host.stream(), &object),
                          0);
                if (w.from != 0) host.failReadsOf(w.from, w.from + 64, kInjected);
                HostStream out;
                out.recordCalls();
                Outcome got;
                got.status = developWhole(plugin, e.code, object, out.stream());
                got.rows = out.writes();
                EXPECT_EQ(plugin.object<DEImgDisposeRawObjectFn>("Dispose")(object), 0);
                if (w.from == 0) {
                    ASSERT_EQ(got.status, 0);
                    ASSERT_FALSE(got.rows.empty());
                    if (whole.rows.empty()) whole = got;
                }
                if (first.status == -1) {
                    first = got;
                    continue;
                }
                EXPECT_EQ(got.status, first.status);
                if (got.status == 0) {
                    EXPECT_TRUE(got.rows == first.rows);
                    EXPECT_TRUE(got.rows == whole.rows);
                }
            }
        }
    }
}

// Coded data that are damaged or cut short answer a develop of the older
// engines on every thread count as on one, whichever decoder the develop
// takes (the blocks decoded beside the bands, in parts, or one after the
// other before them), and on success give the one-thread rows. A decode
// beside the bands fails after the develop went on to open the output and
// write rows: its failure is the answer all the same, whatever the output
// or the progress answered after it.
TEST(StreamFailure, DamagedOrCutCodedDataAnswerAsOnOneThread) {
    struct Engine {
        const char *code;
        std::function<EngineFile(double)> file;
    } engines[] = {{"JC1", jc1File}, {"JC2", jc2File}, {"JA1", ja1File}};
    struct Damage {
        const char *what;
        double at;   // where in the coded data
        int kind;    // 0: a byte changed, 1: a run of 0xFF, 2: zeros to the end, 3: cut there
    } damages[] = {
        {"a byte changed near the start", 0.1, 0}, {"a byte changed half-way", 0.5, 0},
        {"a byte changed near the end", 0.95, 0},  {"a run of 0xFF", 0.6, 1},
        {"zeros from two thirds on", 0.67, 2},     {"cut at half", 0.5, 3},
        {"cut a little before the end", 0.98, 3},
    };
    for (const Engine &e : engines) {
        SCOPED_TRACE(e.code);
        const Plugin plugin(e.code);
        ASSERT_TRUE(plugin.loaded()) << dlerror();
        for (const Damage &d : damages) {
            SCOPED_TRACE(d.what);
            EngineFile file = e.file(d.kind == 3 ? d.at : 1.0);
            const auto at =
                uint32_t(file.codedStart + double(file.codedEnd - file.codedStart) * d.at);
            if (d.kind == 0) {
                file.bytes[at] ^= 0x5A;
                file.bytes[at + 1] = 0x3C;
            } else if (d.kind == 1) {
                std::fill_n(file.bytes.begin() + at, 24, 0xFF);
            } else if (d.kind == 2) {
                std::fill(file.bytes.begin() + at, file.bytes.begin() + file.codedEnd, 0);
            }
            const Outcome one = developOn(plugin, e.code, file.bytes, "1");
            ASSERT_NE(one.status, -1);
            for (const char *threads : {"2", "3", "8"}) {
                SCOPED_TRACE(std::string("threads ") + threads);
                const Outcome got = developOn(plugin, e.code, file.bytes, threads);
                EXPECT_EQ(got.status, one.status);
                if (one.status == 0) {
                    EXPECT_TRUE(got.rows == one.rows);
                }
            }
            if (one.status == 0) continue;
            // An output that fails its first write, or its progress report.
            for (const Call call : {Call::Write, Call::Progress}) {
                const auto failing = [call](HostStream &out) {
                    out.setProgressMode(3);
                    out.failCall(call, 1, kInjected);
                };
                EXPECT_EQ(developOn(plugin, e.code, file.bytes, "8", failing).status,
                          developOn(plugin, e.code, file.bytes, "1", failing).status);
            }
        }
    }
}

} // namespace
} // namespace stream_failure_threads_tests
