// The JF1 engine through its entry points: the plug-in through the kit's
// loader, the request checks of the develop entry, a record not marked
// valid, mode 9, 16-bit requests the pipeline refuses, the blocks a develop
// record lends by handle as one case table, the matrix of neutral develops,
// the 3D grid in front of the output stage, and a click white balance
// that cannot be read.
#include "developThreads.h"
#include "../core/engineModule.h"
#include "../core/engineObject.h"
#include "JF1/jf1Stages.h"
#include "core/engineRawObject.h"
#include "core/nodeBands.h"
#include "deImg.h"
#include "hostStream.h"
#include "rawObjectFixtures.h"
#include "tqParse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace kv::img;
using fixtures::Bytes;
using testing_support::Call;
using testing_support::HostStream;

namespace {

constexpr uint32_t kSensorWidth = 64, kSensorHeight = 48;
constexpr int32_t kWidth = 56, kHeight = 44; // the crop
constexpr uint32_t kModel = fixtures::model::kJF1[0];

// Sensor samples varying by row and column (black levels near 512).
std::vector<uint16_t> pattern() {
    std::vector<uint16_t> s;
    for (uint32_t y = 0; y < kSensorHeight; ++y)
        for (uint32_t x = 0; x < kSensorWidth; ++x)
            s.push_back(uint16_t(800 + (y * 53 + x * 29) % 2400));
    return s;
}
Bytes jf1File(const std::vector<uint16_t> &samples = pattern()) {
    return fixtures::rawTr2File(fixtures::jf1DevelopOptions(kModel, samples));
}

using Engine = core_engine_test::EngineObject<DEImg_CreateJF1RawObject, DEImg_DisposeJF1RawObject>;

using core_engine_test::regionOf;
const EngineRegion kWhole = regionOf(0, 0, 0, 0);

// A complete record: preset white balance 0, colour space 1, preset style
// 129, no grid.
std::unique_ptr<EngineDevParams> validParams() {
    auto p = std::make_unique<EngineDevParams>();
    std::memset(p.get(), 0, sizeof *p);
    p->valid = 1;
    EngineDevParamBlock &b = p->block;
    b.wbMode = 0;
    b.colorTemperature = 5200;
    b.colorSpace = 1;
    b.levelB = 3;
    b.lookSet = 129;
    b.selectedLookSet = 129;
    return p;
}

// A develop's status, the bytes and Write calls of its output and the reads
// of the file it made.
struct Developed {
    int32_t status;
    Bytes bytes;
    int writes;
    int fileReads;
};
Developed develop(Engine &engine, EngineDevParams &params, int32_t mode = 0,
                  EngineRegion region = kWhole, int32_t kind = DEIMG_OUTPUT_RGB8) {
    HostStream out;
    Developed d;
    const int readsBefore = engine.file().calls(Call::Read);
    d.status = DEImg_DevelopJF1(engine.handle(), mode, region, kind, &params, out.stream());
    d.bytes = out.data();
    d.writes = out.calls(Call::Write);
    d.fileReads = engine.file().calls(Call::Read) - readsBefore;
    return d;
}

// A block lent through the kit's handle table for one test.
class Loan {
public:
    // Registered with its size, or with the length given (0: unknown).
    explicit Loan(std::vector<uint8_t> bytes) : Loan(bytes, uint32_t(bytes.size())) {}
    Loan(std::vector<uint8_t> bytes, uint32_t length) : bytes_(std::move(bytes)) {
        EXPECT_EQ(kvParseRegisterAddressSized(bytes_.data(), length, &handle_), 0);
    }
    // Through the plain register: a block of unknown length.
    struct Plain {};
    Loan(std::vector<uint8_t> bytes, Plain) : bytes_(std::move(bytes)) {
        EXPECT_EQ(kvParseRegisterAddress(bytes_.data(), &handle_), 0);
    }
    ~Loan() {
        if (handle_ != 0) (void)kvParseReleaseAddress(handle_);
    }
    Loan(const Loan &) = delete;
    Loan &operator=(const Loan &) = delete;
    uint32_t handle() const { return handle_; }

private:
    std::vector<uint8_t> bytes_;
    uint32_t handle_ = 0;
};

// A grid of 3 x 729 i32 with every point's new Y, Cr and Cb.
std::vector<uint8_t> gridBytes(int32_t y, int32_t cr, int32_t cb, uint32_t size = 8748) {
    std::vector<uint8_t> bytes(size, 0);
    for (uint32_t n = 0; n < 3 * 729 && 4 * n + 4 <= size; ++n) {
        const int32_t v = n < 729 ? y : n < 1458 ? cr : cb;
        std::memcpy(&bytes[4 * n], &v, 4);
    }
    return bytes;
}

// The distinct pixels (three bytes each) of an 8-bit develop.
std::set<std::vector<uint8_t>> pixelsOf(const Bytes &rgb) {
    std::set<std::vector<uint8_t>> pixels;
    for (size_t at = 0; at + 3 <= rgb.size(); at += 3)
        pixels.insert({rgb[at], rgb[at + 1], rgb[at + 2]});
    return pixels;
}

// ---------------------------------------------------------------------------
// The plug-in

TEST(Jf1Engine, PlugInDevelopsThroughItsOwnEntryPointsAtEveryScale) {
    const core_engine_test::EngineModule module(KV_ENGINE_DIR, "dvEngJF1.tvl");
    ASSERT_TRUE(module.loaded());
    const auto entry = [&](const char *name) { return module.symbol(name); };
    auto create = reinterpret_cast<DEImgCreateRawObjectFn>(entry("DEImg_CreateJF1RawObject"));
    auto dispose = reinterpret_cast<DEImgDisposeRawObjectFn>(entry("DEImg_DisposeJF1RawObject"));
    auto developFn = reinterpret_cast<DEImgDevelopFn>(entry("DEImg_DevelopJF1"));
    ASSERT_TRUE(create && dispose && developFn);
    EXPECT_NE(entry("DEImg_UnFocusJF1RawObject"), nullptr);
    EXPECT_NE(entry("DEImg_ReplaceStreamOfJF1Raw"), nullptr);

    HostStream file(jf1File());
    DEImgRawObject *object = nullptr;
    ASSERT_EQ(create(file.stream(), &object), 0);
    struct Case {
        int32_t mode, scale;
        size_t bytes;
    } cases[] = {
        {0, 4096, size_t(kWidth) * kHeight * 3}, {0, 512, 7 * 5 * 3}, {1, 4096, 160 * 120 * 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", scale " << c.scale);
        HostStream out;
        auto params = validParams();
        EXPECT_EQ(developFn(object, c.mode, regionOf(0, 0, 0, 0, c.scale), DEIMG_OUTPUT_RGB8,
                            params.get(), out.stream()),
                  0);
        EXPECT_EQ(out.data().size(), c.bytes);
    }
    EXPECT_EQ(dispose(object), 0);
}

// ---------------------------------------------------------------------------
// The develop entry

// The core's checks, each answering 96 before anything is written, and the
// 16-bit requests the pipeline refuses (below full scale, thumbnails).
TEST(Jf1Engine, RequestChecksAndSixteenBitRefusals) {
    Engine engine(jf1File());
    ASSERT_EQ(engine.createStatus(), 0);
    struct Case {
        const char *name;
        int32_t mode;
        EngineRegion region;
        int32_t kind;
    } cases[] = {
        {"left beyond right", 2, regionOf(10, 9, 0, 5), 4},
        {"top beyond bottom", 2, regionOf(0, 5, 10, 9), 4},
        {"right past the image", 2, regionOf(0, kWidth, 0, 5), 4},
        {"bottom past the image", 2, regionOf(0, 5, 0, kHeight), 4},
        {"unknown output kind", 0, kWhole, 5},
        {"16-bit at 1/8", 0, regionOf(0, 0, 0, 0, 512), DEIMG_OUTPUT_RGB16},
        {"16-bit thumbnail", 1, kWhole, DEIMG_OUTPUT_RGB16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto params = validParams();
        const Developed d = develop(engine, *params, c.mode, c.region, c.kind);
        EXPECT_EQ(d.status, 96);
        EXPECT_EQ(d.writes, 0);
    }
    auto params = validParams();
    HostStream out;
    EXPECT_EQ(DEImg_DevelopJF1(nullptr, 0, kWhole, 4, params.get(), out.stream()), 96);
    EXPECT_EQ(DEImg_DevelopJF1(engine.handle(), 0, kWhole, 4, params.get(), nullptr), 96);
    // 16-bit at full scale is written.
    EXPECT_EQ(develop(engine, *params, 0, kWhole, DEIMG_OUTPUT_RGB16).bytes.size(),
              size_t(kWidth) * kHeight * 6);
}

// Mode 9 is mode 8: the white balance only, its coefficients returned, no
// row written.
TEST(Jf1Engine, ModeNineActsAsModeEight) {
    Engine engine(jf1File());
    auto eight = validParams(), nine = validParams();
    const Developed d8 = develop(engine, *eight, 8);
    const Developed d9 = develop(engine, *nine, 9);
    EXPECT_EQ(d8.status, 0);
    EXPECT_EQ(d9.status, 0);
    EXPECT_EQ(d9.writes, 0);
    EXPECT_TRUE(d9.bytes.empty());
    EXPECT_EQ(std::memcmp(&eight->block.clickWb, &nine->block.clickWb, sizeof(ClickWbBlock)), 0);
    const int32_t red = nine->block.clickWb.coefficients[0]; // the record is packed
    EXPECT_NE(red, 0);
}

// A record not marked valid develops with the values at capture and no
// grid, whatever its grid words say, and the file is not read for stored
// parameters: the develop reads the file exactly as a valid record's does.
TEST(Jf1Engine, RecordNotValidDevelopsAtCaptureWithoutTheGrid) {
    const Loan grid(gridBytes(300, 0, 0));
    const auto run = [&](bool valid, bool withGrid) {
        Engine engine(jf1File());
        auto params = validParams();
        params->valid = valid ? 1 : 0;
        if (withGrid) {
            params->block.lookSetItemValue = 1;
            params->block.lookTable = grid.handle();
        }
        return develop(engine, *params);
    };
    const Developed plain = run(false, false), gridded = run(false, true);
    ASSERT_EQ(plain.status, 0);
    EXPECT_EQ(gridded.status, 0);
    EXPECT_EQ(gridded.bytes, plain.bytes);
    EXPECT_GT(pixelsOf(plain.bytes).size(), 1u);
    const Developed valid = run(true, false);
    EXPECT_EQ(plain.fileReads, valid.fileReads);
}

// A grid that maps every colour to one value gives one output colour at
// full size, on the reduced path and in the thumbnail; the same develop
// without a grid, or a neutral one, does not.
TEST(Jf1Engine, GridInFrontOfTheOutputStage) {
    Engine engine(jf1File());
    const Loan grid(gridBytes(300, 20, -20 & 0x3FF));
    std::vector<uint8_t> colour; // the one colour of the full-size develop
    for (const int32_t scale : {4096, 512}) {
        SCOPED_TRACE(scale);
        const EngineRegion region = regionOf(0, 0, 0, 0, scale);
        auto without = validParams(), with = validParams();
        with->block.lookSetItemValue = 1;
        with->block.lookTable = grid.handle();
        const Developed plain = develop(engine, *without, 0, region);
        const Developed mapped = develop(engine, *with, 0, region);
        ASSERT_EQ(plain.status, 0);
        ASSERT_EQ(mapped.status, 0);
        EXPECT_GT(pixelsOf(plain.bytes).size(), 1u);
        EXPECT_EQ(pixelsOf(mapped.bytes).size(), 1u);
        if (scale == 4096) colour = *pixelsOf(mapped.bytes).begin();
        with->block.neutral = 1;
        EXPECT_GT(pixelsOf(develop(engine, *with, 0, region).bytes).size(), 1u);
    }
    // The thumbnail: every pixel of its 160 x 107 image in the one colour
    // (the frame's rows beyond it are the frame's own).
    auto with = validParams();
    with->block.lookSetItemValue = 1;
    with->block.lookTable = grid.handle();
    const Developed thumbnail = develop(engine, *with, 1);
    ASSERT_EQ(thumbnail.status, 0);
    std::map<std::vector<uint8_t>, size_t> counts;
    for (size_t at = 0; at + 3 <= thumbnail.bytes.size(); at += 3)
        ++counts[{thumbnail.bytes[at], thumbnail.bytes[at + 1], thumbnail.bytes[at + 2]}];
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](auto &a, auto &b) { return a.second < b.second; });
    EXPECT_LE(counts.size(), 2u);
    EXPECT_GE(most->second, size_t(160) * 107);
    EXPECT_EQ(most->first, colour);
}

// A neutral switch of 1 develops with the matrix the colour calculation
// stored (its flag set), a switch of 2 with the core's fixed matrix (the
// flag clear): the two develops differ.
TEST(Jf1Engine, NeutralDevelopsTakeTheirMatrixBySwitch) {
    Engine engine(jf1File());
    Bytes rows[2];
    for (const int32_t neutral : {1, 2}) {
        SCOPED_TRACE(neutral);
        auto params = validParams();
        params->block.neutral = neutral;
        const Developed d = develop(engine, *params);
        ASSERT_EQ(d.status, 0);
        EXPECT_EQ(engine.object().info.neutralMatrixFlag, neutral == 1 ? 1 : 0);
        rows[neutral - 1] = d.bytes;
    }
    EXPECT_FALSE(rows[0] == rows[1]);
}

// The lookup changes its inputs' lines in place; a develop in row bands on
// several threads (each band restarting its graph) gives the rows of the
// one-thread develop.
TEST(Jf1Engine, GridDevelopsAlikeOnOneAndOnSeveralThreads) {
    std::vector<uint8_t> bytes(8748);
    for (uint32_t n = 0; n < 3 * 729; ++n) {
        const int32_t v = n < 729 ? int32_t(n * 7 % 500) : int32_t(n * 13 % 1024);
        std::memcpy(&bytes[4 * n], &v, 4);
    }
    const Loan grid(bytes);
    Bytes rows[2];
    for (const char *threads : {"1", "4"}) {
        const testing_support::DevelopThreads scoped(threads);
        Engine engine(jf1File());
        auto params = validParams();
        params->block.lookSetItemValue = 1;
        params->block.lookTable = grid.handle();
        const Developed d = develop(engine, *params);
        ASSERT_EQ(d.status, 0);
        rows[threads[0] == '1' ? 0 : 1] = d.bytes;
    }
    EXPECT_GT(pixelsOf(rows[0]).size(), 1u);
    EXPECT_TRUE(rows[0] == rows[1]);
}

// The blocks a record lends, checked before anything reads through them.
TEST(Jf1Engine, LentBlocksAreCheckedBeforeTheGraphIsBuilt) {
    Engine engine(jf1File());
    const Loan grid(gridBytes(300, 0, 0)), shortGrid(gridBytes(300, 0, 0, 8747)),
        unsizedGrid(gridBytes(300, 0, 0), Loan::Plain{}), zeroLength(gridBytes(300, 0, 0), 0);
    const Loan record(std::vector<uint8_t>(1460, 0)), shortRecord(std::vector<uint8_t>(1459, 0)),
        unsizedRecord(std::vector<uint8_t>(1460, 0), Loan::Plain{});
    uint32_t gone = 0;
    {
        std::vector<uint8_t> bytes(8748);
        ASSERT_EQ(kvParseRegisterAddressSized(bytes.data(), 8748, &gone), 0);
        ASSERT_EQ(kvParseReleaseAddress(gone), 0);
    }
    struct Case {
        const char *name;
        int32_t present;
        uint32_t table;
        int32_t lookSet;
        uint32_t external;
        int32_t status;
        bool oneColour;
    } cases[] = {
        {"grid", 1, grid.handle(), 129, 0, 0, true},
        {"grid of unknown length", 1, unsizedGrid.handle(), 129, 0, 96, false},
        {"grid one byte short", 1, shortGrid.handle(), 129, 0, 96, false},
        {"grid of length 0", 1, zeroLength.handle(), 129, 0, 96, false},
        {"present without a handle", 1, 0, 129, 0, 0, false},
        {"present with a released handle", 1, gone, 129, 0, 0, false},
        {"short grid, not present", 0, shortGrid.handle(), 129, 0, 0, false},
        {"grid, not present", 0, grid.handle(), 129, 0, 0, false},
        {"external record", 0, 0, -2, record.handle(), 0, false},
        {"external record of unknown length", 0, 0, -2, unsizedRecord.handle(), 96, false},
        {"external record one byte short", 0, 0, -2, shortRecord.handle(), 96, false},
        {"external record missing", 0, 0, -2, 0, 96, false},
        {"external record released", 0, 0, -2, gone, 96, false},
        {"short record, another style", 0, 0, 129, shortRecord.handle(), 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto params = validParams();
        params->block.lookSetItemValue = c.present;
        params->block.lookTable = c.table;
        params->block.lookSet = c.lookSet;
        params->block.externalLookSet = c.external;
        const Developed d = develop(engine, *params);
        EXPECT_EQ(d.status, c.status);
        if (c.status != 0) {
            EXPECT_EQ(d.writes, 0);
            continue;
        }
        EXPECT_EQ(d.bytes.size(), size_t(kWidth) * kHeight * 3);
        EXPECT_EQ(pixelsOf(d.bytes).size() == 1, c.oneColour);
    }
}

// A click white balance without a point cannot be read: the develop ends
// with 96 and writes nothing; a point outside the plane is moved inside it.
TEST(Jf1Engine, ClickWhiteBalance) {
    Engine engine(jf1File());
    struct Case {
        const char *name;
        int32_t point;
        int32_t status;
    } cases[] = {
        {"no point", 0x7FFFFFFF, 96},
        {"inside", (20 << 16) | 20, 0},
        {"past the corner", (1000 << 16) | 1000, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto params = validParams();
        params->block.wbMode = -1;
        params->block.clickPoint = c.point;
        const Developed d = develop(engine, *params);
        EXPECT_EQ(d.status, c.status);
        EXPECT_EQ(d.writes == 0, c.status != 0);
    }
}

} // namespace
