// The style store: loading LookSet files, style blocks and camera images,
// its statuses and item keys, the engine form of items, and the scrambler.
#include "style/codecMng.h"
#include "style/styleScramble.h"
#include "styleFixtures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace kv::develop;
using fixtures::Bytes;

constexpr uint32_t kModel = 0x80000E79;

// A table's host form: little-endian, unscrambled.
Bytes hostForm(const fixtures::PelkoTable &t) {
    fixtures::ByteWriter w(false);
    w.u16(t.values[0]).u16(t.values[1]);
    for (uint32_t v : t.grid1) w.u32(v);
    for (uint32_t v : t.grid2) w.u32(v);
    return w.take();
}

Bytes styleFile() {
    return fixtures::lookSetFile(
        fixtures::lookSetStyle(kModel, "Portrait 2", 131, fixtures::pelkoPattern(7)));
}

fixtures::StyleBlockSpec blockSpec() {
    fixtures::StyleBlockSpec spec;
    spec.users[0] = fixtures::UserStyle{131, "Mine", 65, fixtures::pelkoPattern(40)};
    spec.users[2] = fixtures::UserStyle{129, "Other", 67, fixtures::pelkoPattern(50)};
    for (uint16_t j = 0; j < 5; ++j) spec.presets[j] = fixtures::pelkoPattern(uint16_t(100 + j));
    return spec;
}

struct Loaded {
    CodecMngPtr manager;
    CodecStatus status;
};
Loaded load(uint32_t version, const Bytes &bytes) {
    CCodecMng *made = nullptr;
    const CodecStatus status = CodecMngCreate(version, uint32_t(bytes.size()), bytes.data(), &made);
    return {CodecMngPtr(made), status};
}

Bytes item(const CCodecMng *manager, uint32_t key, uint32_t form, CodecStatus *status,
           uint32_t capacity = 9000) {
    Bytes out(capacity);
    uint32_t size = capacity;
    *status = CodecMngGetItem(manager, key, form, &size, out.data());
    out.resize(*status == CodecStatus::Ok ? size : 0);
    return out;
}

TEST(StyleScramble, TwiceIsTheIdentityAndMatchesTheDocumentedRule) {
    Bytes data(3000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    for (StyleSeed seed :
         {StyleSeed::LookSetFile, StyleSeed::Lut, StyleSeed::PelkoTable1, StyleSeed::PelkoTable2,
          StyleSeed::PresetTable1, StyleSeed::PresetTable2}) {
        Bytes once = data;
        styleScramble(once.data(), uint32_t(once.size()), seed);
        EXPECT_NE(once, data);
        Bytes expected = data;
        fixtures::scrambleStyleBytes(expected, 0, expected.size(), styleSeedValue(seed));
        EXPECT_EQ(once, expected);
        styleScramble(once.data(), uint32_t(once.size()), seed);
        EXPECT_EQ(once, data);
    }
}

TEST(StyleCodec, LoadStatuses) {
    const Bytes file = styleFile();
    Bytes badMagic = file;
    badMagic[6] = 'Q';
    Bytes longer = file;
    longer.push_back(0);
    Bytes skipped = fixtures::lookSetFile(
        {{0x1008, 1, Bytes(5, 1)}, {0x1002, 2, Bytes{'A', 'B'}}, {0x1001, 4, Bytes{0, 0, 0, 1}}});
    // A record whose length runs past the payload, after a caption.
    const Bytes overrun =
        fixtures::lookSetFile({{0x1002, 2, Bytes{'A'}}, {0x1004, 4, Bytes(8, 0), 200}}, false);
    const Bytes shortModel = fixtures::lookSetFile({{0x1001, 4, Bytes{0, 0, 1}}});

    const Bytes block = fixtures::styleDataBlock(blockSpec());
    Bytes badPreset = block;
    badPreset[20060 + 5844 * 2] = 0x55; // a preset's size word
    const Bytes shortBlock(block.begin(), block.begin() + 1000);

    struct Case {
        const char *name;
        uint32_t version;
        Bytes bytes;
        CodecStatus status;
    } cases[] = {
        {"LookSet file", kCodecLookSetFile, file, CodecStatus::Ok},
        {"magic other than LSP", kCodecLookSetFile, badMagic, CodecStatus::NotStyleFile},
        {"shorter than a header", kCodecLookSetFile, Bytes(file.begin(), file.begin() + 8),
         CodecStatus::NotStyleFile},
        {"one byte longer than its header says", kCodecLookSetFile, longer,
         CodecStatus::SizeMismatch},
        {"record 0x1008 skipped", kCodecLookSetFile, skipped, CodecStatus::Ok},
        {"record past the payload ends the list", kCodecLookSetFile, overrun, CodecStatus::Ok},
        {"model id of 3 bytes", kCodecLookSetFile, shortModel, CodecStatus::BadLength},
        {"style block II", kCodecStyleBlock | kOrderLittle, block, CodecStatus::Ok},
        {"style block read as MM", kCodecStyleBlock | kOrderBig, block, CodecStatus::WrongTotal},
        {"style block of another order", kCodecStyleBlock | 0x1234, block, CodecStatus::Nothing},
        {"preset of another size", kCodecStyleBlock | kOrderLittle, badPreset,
         CodecStatus::Inconsistent},
        {"style block cut short", kCodecStyleBlock | kOrderLittle, shortBlock,
         CodecStatus::WrongTotal},
        {"camera image cut short", kCodecCameraImage | kOrderBig, Bytes(100, 0),
         CodecStatus::WrongTotal},
        {"no such source", 0x30000, file, CodecStatus::Unsupported},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes before = c.bytes;
        Loaded loaded = load(c.version, c.bytes);
        ASSERT_NE(loaded.manager, nullptr);
        EXPECT_EQ(loaded.status, c.status);
        EXPECT_EQ(c.bytes, before); // the caller's bytes are never descrambled in place
    }
    // What the walk kept: 0x1008 skipped, the records after it read.
    CodecStatus s;
    EXPECT_EQ(item(load(kCodecLookSetFile, skipped).manager.get(), 0x01000000, 0, &s),
              (Bytes{1, 0, 0, 0}));
    // An overrunning record keeps what came before it.
    Loaded partial = load(kCodecLookSetFile, overrun);
    EXPECT_EQ(item(partial.manager.get(), 0x02000000, 0, &s).size(), 32u);
    uint32_t size = 0;
    EXPECT_EQ(CodecMngGetDataSize(partial.manager.get(), 0x03000000, &size),
              CodecStatus::ItemMissing);
    // Destroying: a version word that names no source gives 7.
    CCodecMng *odd = nullptr;
    (void)CodecMngCreate(0x30000, 0, nullptr, &odd);
    EXPECT_EQ(CodecMngDestroy(odd), CodecStatus::Unsupported);
    EXPECT_EQ(CodecMngDestroy(nullptr), CodecStatus::Ok);
}

TEST(StyleCodec, ItemKeys) {
    const fixtures::StyleBlockSpec spec = blockSpec();
    Loaded block = load(kCodecStyleBlock | kOrderLittle, fixtures::styleDataBlock(spec));
    ASSERT_EQ(block.status, CodecStatus::Ok);
    Loaded file = load(kCodecLookSetFile, styleFile());
    ASSERT_EQ(file.status, CodecStatus::Ok);
    const CCodecMng *b = block.manager.get(), *f = file.manager.get();

    struct Case {
        const char *name;
        const CCodecMng *manager;
        uint32_t key;
        uint32_t capacity;
        CodecStatus status;
        uint32_t size; // when Ok
    } cases[] = {
        {"preset 129", b, 0x04000081, 9000, CodecStatus::Ok, 5836},
        {"index 0 is preset 129's slot", b, 0x04000000, 9000, CodecStatus::Ok, 5836},
        {"index 134", b, 0x04000086, 9000, CodecStatus::Unsupported, 0},
        {"user style 35", b, 0x04000023, 9000, CodecStatus::Ok, 5836},
        {"caption of user 34", b, 0x02000022, 9000, CodecStatus::Ok, 32},
        {"caption index 36", b, 0x02000024, 9000, CodecStatus::Unsupported, 0},
        {"RVW data of user 33", b, 0x03000021, 9000, CodecStatus::Ok, 540},
        {"work data", b, 0x06000000, 9000, CodecStatus::Nothing, 0},
        {"kind 0x0A", b, 0x0A000000, 9000, CodecStatus::Unsupported, 0},
        {"no Marvo block in a style block", b, 0x05000000, 9000, CodecStatus::ItemMissing, 0},
        {"no camera image of a style block", b, 0x07000000, 9000, CodecStatus::ItemMissing, 0},
        {"model id", f, 0x01000000, 9000, CodecStatus::Ok, 4},
        {"base preset id", f, 0x09000000, 9000, CodecStatus::Ok, 2},
        {"Marvo block", f, 0x05000000, 9000, CodecStatus::Ok, 1460},
        {"camera image", f, 0x07000000, 9000, CodecStatus::Ok, 8124},
        {"buffer smaller than the item", f, 0x04000000, 5835, CodecStatus::BadLength, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CodecStatus s;
        const Bytes got = item(c.manager, c.key, kHostForm, &s, c.capacity);
        EXPECT_EQ(s, c.status);
        if (c.status == CodecStatus::Ok) {
            EXPECT_EQ(got.size(), c.size);
            uint32_t size = 0;
            EXPECT_EQ(CodecMngGetDataSize(c.manager, c.key, &size), CodecStatus::Ok);
            EXPECT_EQ(size, c.size);
        }
    }
    CodecStatus s;
    EXPECT_EQ(item(b, 0x04000081, kHostForm, &s), hostForm(spec.presets[0]));
    EXPECT_EQ(item(b, 0x04000083, kHostForm, &s), hostForm(spec.presets[2]));
    EXPECT_EQ(item(b, 0x04000021, kHostForm, &s), hostForm(spec.users[0]->table));
    EXPECT_EQ(item(b, 0x04000023, kEngineForm, &s),
              fixtures::pelkoEngineForm(spec.users[2]->table));
    const Bytes caption = item(b, 0x02000021, kHostForm, &s);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(caption.data())), "Mine");
    EXPECT_EQ(item(b, 0x09000021, kHostForm, &s), (Bytes{131, 0}));
    EXPECT_EQ(item(f, 0x01000000, kHostForm, &s), (Bytes{0x79, 0x0E, 0, 0x80}));
}

TEST(StyleCodec, EngineFormRoundTrips) {
    Loaded file = load(kCodecLookSetFile, styleFile());
    CodecStatus s;
    const Bytes pelko = item(file.manager.get(), 0x04000000, kHostForm, &s);
    EXPECT_EQ(pelko, hostForm(fixtures::pelkoPattern(7)));
    Bytes engine = pelko;
    EXPECT_EQ(CodecItemToEngine(0x04000000, engine.data(), uint32_t(engine.size())),
              CodecStatus::Ok);
    EXPECT_EQ(engine, fixtures::pelkoEngineForm(fixtures::pelkoPattern(7)));
    EXPECT_EQ(item(file.manager.get(), 0x04000000, kEngineForm, &s), engine);
    EXPECT_EQ(CodecItemFromEngine(0x04000000, engine.data(), uint32_t(engine.size())),
              CodecStatus::Ok);
    EXPECT_EQ(engine, pelko);

    const Bytes rvw = item(file.manager.get(), 0x03000000, kHostForm, &s);
    ASSERT_EQ(rvw.size(), 540u);
    Bytes rvwEngine = rvw;
    EXPECT_EQ(CodecItemToEngine(0x03000000, rvwEngine.data(), 540), CodecStatus::Ok);
    EXPECT_EQ(rvwEngine, item(file.manager.get(), 0x03000000, kEngineForm, &s));
    EXPECT_EQ(rvwEngine[3], 1000 & 0xFF); // gamma: big-endian, not scrambled
    EXPECT_EQ(CodecItemFromEngine(0x03000000, rvwEngine.data(), 540), CodecStatus::Ok);
    EXPECT_EQ(rvwEngine, rvw);

    Bytes some(540, 1);
    EXPECT_EQ(CodecItemToEngine(0x03000000, some.data(), 539), CodecStatus::WrongTotal);
    EXPECT_EQ(CodecItemToEngine(0x01000000, some.data(), 4), CodecStatus::Nothing);
    EXPECT_EQ(CodecItemToEngine(0xFF000003, some.data(), 540), CodecStatus::Nothing);
    EXPECT_EQ(CodecItemFromEngine(0x0A000000, some.data(), 540), CodecStatus::Inconsistent);
    EXPECT_EQ(some, Bytes(540, 1));
}

TEST(StyleCodec, CameraImageInBothOrders) {
    Loaded file = load(kCodecLookSetFile, styleFile());
    CodecStatus s;
    const Bytes big = item(file.manager.get(), 0x07000000, kHostForm, &s);
    ASSERT_EQ(big.size(), 8124u);
    EXPECT_EQ(big[0], 0x1F); // 8124 big-endian
    EXPECT_EQ(big[1], 0xBC);
    const Bytes host = item(file.manager.get(), 0x08000000, kHostForm, &s);
    EXPECT_EQ(host[0], 0xBC);
    for (const auto &[version, bytes] : {std::pair{kCodecCameraImage | kOrderBig, big},
                                         {kCodecCameraImage | kOrderLittle, host}}) {
        Loaded image = load(version, bytes);
        ASSERT_EQ(image.status, CodecStatus::Ok);
        const Bytes caption = item(image.manager.get(), 0x02000000, kHostForm, &s);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(caption.data())), "Portrait 2");
        EXPECT_EQ(item(image.manager.get(), 0x09000000, kHostForm, &s), (Bytes{131, 0}));
        // Only the caption and the base preset come from an image.
        EXPECT_EQ(item(image.manager.get(), 0x04000000, kHostForm, &s).size(), 0u);
    }
    EXPECT_EQ(load(kCodecCameraImage | 0x5555, big).status, CodecStatus::Nothing);
    EXPECT_EQ(load(kCodecCameraImage | kOrderLittle, big).status, CodecStatus::WrongTotal);
}

} // namespace
