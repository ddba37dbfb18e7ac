// A host stream whose reads fail over a stretch of the file, inside the
// sensor data's coded part or past it, or at and after the file's end, or
// whose device is gone during the develop, answers a develop the same on
// one and on eight threads (and on three for the end and the device gone),
// and on success gives the same rows (a read at the end is never needed):
// the split decodes of the older engines read no further than the stream
// decoders would, or hand the plane to them, and read the file once. Each
// engine's plug-in is loaded from the kit's output folder and developed
// through its own entry points; its file carries bytes behind the coded
// data, more than a stream decoder's read ahead, as the rest of a camera's
// file lies there, or ends soon after them.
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

// A file and where its sensor data's coded part ends (and, for a TRW
// file, where it starts).
struct EngineFile {
    Bytes bytes;
    uint32_t codedEnd;
    uint32_t codedStart = 0;
};

// How a test file is made: `trail` bytes behind the coded data, and its
// samples smooth or noisy (whose TRW coded data is long enough to be
// decoded in parts from three threads on); a TRW file's coded blocks cut
// short to the part `kept` of them.
struct Shape {
    uint32_t trail;
    bool noisy;
    double kept = 1;
};

// A TRW file of the older engines: the sensor data right behind the
// 26-byte header, `trail` bytes inside the sensor record after the coded
// blocks (without them only the heap's table follows the coded data).
EngineFile trwFile(const fixtures::OlderTrwSpec &spec, const std::vector<uint16_t> &samples,
                   const Shape &shape) {
    Bytes sensor = fixtures::encodeTrwSensor(samples, spec.sensor[1], spec.sensor[2]);
    const uint32_t lowBits = uint32_t{spec.sensor[1]} * spec.sensor[2] / 4;
    if (shape.kept < 1)
        sensor.resize(lowBits + size_t(double(sensor.size() - lowBits) * shape.kept));
    const auto codedEnd = uint32_t(26 + sensor.size());
    sensor.insert(sensor.end(), shape.trail, 0x5C);
    return {fixtures::olderTrwFile(spec, sensor), codedEnd, 26 + lowBits};
}

// A TR2 file, `trail` bytes behind its last byte.
EngineFile tr2File(Bytes file, uint32_t trail) {
    const auto codedEnd = uint32_t(file.size());
    file.insert(file.end(), trail, 0x5C);
    return {file, codedEnd};
}

// Samples over 1200 values from base.
uint16_t pattern(uint32_t x, uint32_t y, uint32_t base, bool noisy = false) {
    const uint32_t step = noisy ? (x * 2654435761u ^ y * 2246822519u) >> 7 : y * 53 + x * 29;
    return uint16_t(base + step % 1200);
}

// Sensor words of a sensor of 320 x 240 with the crop (8, 4) to (311, 235)
// and a mask of columns 0 to 3.
void put320x240(fixtures::OlderTrwSpec &spec) {
    const std::array<uint16_t, 13> words = {34, 320, 240, 0, 0, 8, 4, 311, 235, 0, 0, 4, 239};
    std::copy(words.begin(), words.end(), spec.sensor.begin());
}

std::vector<uint16_t> samples320x240(uint32_t base, bool noisy) {
    std::vector<uint16_t> s(320 * 240);
    for (uint32_t y = 0; y < 240; ++y)
        for (uint32_t x = 0; x < 320; ++x)
            s[y * 320 + x] = x < 4 ? 128 : pattern(x, y, base, noisy);
    return s;
}

EngineFile jc1File(const Shape &shape) {
    jc1_files::Jc1File f;
    f.sample = [&](uint32_t x, uint32_t y) { return pattern(x, y, 1000, shape.noisy); };
    return trwFile(jc1_files::jc1Spec(f), jc1_files::jc1Samples(f), shape);
}

EngineFile jc2File(const Shape &shape) {
    fixtures::OlderTrwSpec spec = jc2_files::jc2DevelopSpec();
    put320x240(spec);
    std::vector<uint16_t> samples = jc2_files::flatSamples(spec, 0);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            uint16_t(samples[i] + pattern(uint32_t(i % 320), uint32_t(i / 320), 2000, shape.noisy));
    return trwFile(spec, samples, shape);
}

EngineFile ja1File(const Shape &shape) {
    fixtures::OlderTrwSpec spec = ja1_tests::developableSpec(fixtures::ja1TrwSpec());
    put320x240(spec);
    spec.words[0x1031] = std::vector<uint16_t>(spec.sensor.begin(), spec.sensor.end());
    return trwFile(spec, samples320x240(300, shape.noisy), shape);
}

EngineFile jb1File(const Shape &shape) {
    const Bytes sensor =
        fixtures::jb1SensorStrip(fixtures::kJb1ModelE01, [&](uint32_t x, uint32_t y) {
            return pattern(x, y, 900, shape.noisy);
        });
    const Bytes thumbnail =
        fixtures::jb1ThumbnailStrip([](uint32_t, uint32_t, uint32_t) { return uint16_t(1000); });
    return tr2File(
        fixtures::jb1Tr2File(fixtures::jb1MakerNoteSpec(fixtures::kJb1ModelE01), sensor, thumbnail),
        shape.trail);
}

EngineFile je2File(const Shape &shape) {
    std::vector<uint16_t> samples(64 * 48);
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x) samples[y * 64 + x] = pattern(x, y, 700, shape.noisy);
    return tr2File(fixtures::rawTr2File(fixtures::jeDevelopOptions(fixtures::model::kJE2, samples)),
                   shape.trail);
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
        std::function<EngineFile(const Shape &)> file;
    } engines[] = {
        {"JC1", jc1File}, {"JC2", jc2File}, {"JA1", ja1File}, {"JB1", jb1File}, {"JE2", je2File},
    };
    for (const Engine &e : engines) {
        SCOPED_TRACE(e.code);
        const Plugin plugin(e.code);
        ASSERT_TRUE(plugin.loaded()) << dlerror();
        const EngineFile file = e.file({kTrail, false});
        // A file that ends soon after its coded data, where a decoder that
        // reads ahead meets the end.
        const EngineFile ending = e.file({0, true});
        // Reads that fail over a stretch from `from` on, or from the file's
        // end on, of which the develop needs none: it answers 0 with the
        // file's whole image on every thread count.
        // A device that is gone from the develop's nth read on (every read,
        // seek and tell then answers its own error) answers alike on every
        // thread count, as on one.
        enum class Fails { Nothing, Stretch, AtTheEnd, FromTheEndOn, DeviceGone };
        Outcome whole, wholeEnding; // each file's rows without a failing read
        struct Window {
            const char *what;
            Fails fails;
            const EngineFile &file;
            Outcome &whole;
            uint32_t from = 0; // DeviceGone: the read it dies at
        };
        std::vector<Window> windows = {
            {"no failing reads", Fails::Nothing, file, whole},
            {"inside the coded data", Fails::Stretch, file, whole, file.codedEnd - 1024},
            {"past the coded data", Fails::Stretch, file, whole, file.codedEnd + kPastReadAhead},
            {"no failing reads, the file ending", Fails::Nothing, ending, wholeEnding},
            {"read errors at the end of the file", Fails::AtTheEnd, ending, wholeEnding},
            {"every read from the file's end on fails", Fails::FromTheEndOn, ending, wholeEnding},
        };
        for (uint32_t read = 2; read <= 6; ++read)
            windows.push_back({"the device gone", Fails::DeviceGone, ending, wholeEnding, read});
        for (const Window &w : windows) {
            SCOPED_TRACE(testing::Message() << w.what << " " << w.from);
            Outcome first;
            // The file that ends near its data at three threads too, the
            // fewest that decode its TRW data in parts.
            std::vector<const char *> counts = {"1", "8"};
            if (&w.file == &ending) counts = {"1", "3", "8"};
            for (const char *threads : counts) {
                SCOPED_TRACE(std::string("threads ") + threads);
                const testing_support::DevelopThreads setting(threads);
                HostStream host(w.file.bytes);
                DEImgRawObject *object = nullptr;
                ASSERT_EQ(plugin.object<DEImgCreateRawObjectFn>("Create")(host.stream(), &object),
                          0);
                if (w.fails == Fails::Stretch) host.failReadsOf(w.from, w.from + 64, kInjected);
                if (w.fails == Fails::AtTheEnd || w.fails == Fails::FromTheEndOn)
                    host.failReadsAtEnd(kInjected, w.fails == Fails::FromTheEndOn);
                if (w.fails == Fails::DeviceGone) host.dieAtRead(int(w.from));
                HostStream out;
                out.recordCalls();
                Outcome got;
                got.status = developWhole(plugin, e.code, object, out.stream());
                got.rows = out.writes();
                EXPECT_EQ(plugin.object<DEImgDisposeRawObjectFn>("Dispose")(object), 0);
                if (w.fails == Fails::Nothing) {
                    ASSERT_EQ(got.status, 0);
                    ASSERT_FALSE(got.rows.empty());
                    if (w.whole.rows.empty()) w.whole = got;
                }
                if (w.fails == Fails::AtTheEnd || w.fails == Fails::FromTheEndOn) {
                    EXPECT_EQ(got.status, 0);
                    EXPECT_TRUE(got.rows == w.whole.rows);
                }
                if (first.status == -1) {
                    first = got;
                    continue;
                }
                EXPECT_EQ(got.status, first.status);
                if (got.status == 0) {
                    EXPECT_TRUE(got.rows == first.rows);
                    EXPECT_TRUE(got.rows == w.whole.rows);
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
        std::function<EngineFile(const Shape &)> file;
    } engines[] = {{"JC1", jc1File}, {"JC2", jc2File}, {"JA1", ja1File}};
    struct Damage {
        const char *what;
        double at; // where in the coded data
        int kind;  // 0: a byte changed, 1: a run of 0xFF, 2: zeros to the end, 3: cut there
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
            EngineFile file = e.file(d.kind == 3 ? Shape{0, false, d.at} : Shape{kTrail, false});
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
