// Record 68 of the JD engines as a develop meets it: a JD2 or JD1 file of a
// neutral flat field, with its record 68 absent, of 8 bytes, two bytes short
// or whole, develops at full size, at 1/8 and as a thumbnail; a record that
// is not whole develops exactly as an absent one (the built-in default
// standing in), and every develop of the flat field is neutral, neither
// black nor blown out. A record cut off by the end of the data the filing
// received is seen, through what the filing copied, as the absent one.
#include "JD1/jd1CamParams.h"
#include "JD1/jd1Records.h"
#include "JD2/jd2CamParams.h"
#include "JD2/jd2Records.h"
#include "core/devInfoRecord.h"
#include "deImg.h"
#include "hostStream.h"
#include "rawObjectFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace jd_record68_develop_test {

using namespace kv::img;
using fixtures::Bytes;
using testing_support::HostStream;

constexpr uint32_t kSensorWidth = 64, kSensorHeight = 48;
constexpr uint32_t kWidth = 56, kHeight = 44; // the crop, which is the image
// The file's small thumbnail: a flat mid-grey of 160 x 107.
constexpr uint16_t kThumbWidth = 160, kThumbHeight = 107;
constexpr uint8_t kThumbGrey = 128;

enum class Form { Absent, EightBytes, TwoBytesShort, Whole };

const char *nameOf(Form f) {
    switch (f) {
    case Form::Absent: return "absent";
    case Form::EightBytes: return "8 bytes";
    case Form::TwoBytesShort: return "two bytes short";
    case Form::Whole: return "whole";
    }
    return "?";
}

// A whole record for the file: the engine's own default record with an
// inverse tone table of the test's (i -> 16 i), which the develop must take
// in place of the default's.
Bytes wholeRecord(bool jd2) {
    const kv::ByteView d = jd2 ? jd2::defaultColorData() : jd1::defaultColorData();
    Bytes r(d.data(), d.data() + d.size());
    const size_t table = r.size() - 512;
    for (uint32_t i = 0; i < 256; ++i) {
        const auto v = uint16_t(16 * i);
        r[table + 2 * i] = uint8_t(v & 0xFF);
        r[table + 2 * i + 1] = uint8_t(v >> 8);
    }
    return r;
}

// A flat field 400 above the black of 128 (sensor and thumbnail alike).
fixtures::RawFileOptions flatOptions(bool jd2, Form form) {
    const std::vector<uint16_t> samples(kSensorWidth * kSensorHeight, 528);
    fixtures::RawFileOptions o =
        jd2 ? fixtures::jd2DevelopOptions(fixtures::Jd2Record68::Whole, samples)
            : fixtures::jd1DevelopOptions(samples);
    const Bytes whole = wholeRecord(jd2);
    switch (form) {
    case Form::Absent: o.recordBytes.erase(68); break;
    case Form::EightBytes: o.recordBytes[68] = Bytes(whole.begin(), whole.begin() + 8); break;
    case Form::TwoBytesShort: o.recordBytes[68] = Bytes(whole.begin(), whole.end() - 2); break;
    case Form::Whole: o.recordBytes[68] = whole; break;
    }
    o.thumbnailWidth = kThumbWidth;
    o.thumbnailHeight = kThumbHeight;
    o.thumbnailStrip = Bytes(size_t(kThumbWidth) * kThumbHeight * 3, kThumbGrey);
    return o;
}

struct Entries {
    const char *name;
    DEImgCreateRawObjectFn create;
    DEImgDevelopFn develop;
    DEImgDisposeRawObjectFn dispose;
    bool jd2;
};
constexpr Entries kEngines[] = {
    {"JD2", DEImg_CreateJD2RawObject, DEImg_DevelopJD2, DEImg_DisposeJD2RawObject, true},
    {"JD1", DEImg_CreateJD1RawObject, DEImg_DevelopJD1, DEImg_DisposeJD1RawObject, false},
};

struct Size {
    const char *name;
    int32_t mode, scale;
    uint32_t width, height;
    uint32_t top, bottom; // the rows whose inner columns are measured
};
// The thumbnail's 107 rows stand in the 160 x 120 frame from row 6.
constexpr Size kSizes[] = {
    {"full size", 0, 4096, kWidth, kHeight, 4, kHeight - 4},
    {"1/8", 0, 512, kWidth / 8, kHeight / 8, 1, kHeight / 8 - 1},
    {"thumbnail", 1, 4096, 160, 120, 10, 110},
};

EngineRegion wholeRegion(int32_t scale) {
    EngineRegion r{};
    r.version = 2;
    r.scale = scale;
    return r;
}

// A click white balance handed in with unit gains: the flat field, the
// same on every colour position, is neutral once white-balanced.
std::unique_ptr<EngineDevParams> flatParams() {
    auto p = std::make_unique<EngineDevParams>();
    std::memset(p.get(), 0, sizeof *p);
    p->valid = 1;
    p->block.colorTemperature = 5200;
    p->block.preset = 1;
    p->block.colorSpace = 1;
    p->block.wbMode = -1;
    p->block.clickWb = ClickWbBlock{1, {1024, 1024, 1024, 1024}};
    return p;
}

struct Developed {
    int32_t status = -1;
    Bytes rows;
};

Developed develop(const Entries &e, const Bytes &file, const Size &s) {
    HostStream in(file), out;
    DEImgRawObject *object = nullptr;
    Developed d;
    d.status = e.create(in.stream(), &object);
    if (d.status != 0) return d;
    auto params = flatParams();
    d.status = e.develop(object, s.mode, wholeRegion(s.scale), 4, params.get(), out.stream());
    d.rows = out.data();
    EXPECT_EQ(e.dispose(object), 0);
    return d;
}

// Inner pixels (a column in from either side, the rows of the size) that
// are not neutral within 1, black (24 and below: what a thumbnail of
// samples mapped to 0 gives) or blown out (above 250); the first of them.
std::string firstOffPixel(const Developed &d, const Size &s) {
    for (uint32_t y = s.top; y < s.bottom; ++y)
        for (uint32_t x = 1; x + 1 < s.width; ++x) {
            const uint8_t *p = &d.rows[(size_t(y) * s.width + x) * 3];
            const int lo = std::min({p[0], p[1], p[2]}), hi = std::max({p[0], p[1], p[2]});
            if (hi - lo > 1 || lo <= 24 || hi > 250)
                return "(" + std::to_string(x) + ", " + std::to_string(y) +
                       "): " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " +
                       std::to_string(p[2]);
        }
    return "";
}

TEST(JdRecord68Develop, ARecordThatIsNotWholeDevelopsAsAnAbsentOne) {
    for (const Entries &e : kEngines)
        for (const Size &s : kSizes) {
            SCOPED_TRACE(std::string(e.name) + ", " + s.name);
            Developed absent;
            for (Form form : {Form::Absent, Form::EightBytes, Form::TwoBytesShort, Form::Whole}) {
                SCOPED_TRACE(nameOf(form));
                const Developed d = develop(e, fixtures::rawTr2File(flatOptions(e.jd2, form)), s);
                ASSERT_EQ(d.status, 0);
                ASSERT_EQ(d.rows.size(), size_t(s.width) * s.height * 3);
                EXPECT_EQ(firstOffPixel(d, s), "");
                if (form == Form::Absent) {
                    absent = d;
                } else if (form != Form::Whole) {
                    EXPECT_TRUE(d.rows == absent.rows);
                } else if (s.mode == 1) {
                    EXPECT_FALSE(d.rows == absent.rows); // the file's inverse tone table
                }
            }
        }
}

// A record cut off by the end of the data the filing received: JD1 files
// the part that is there, JD2 nothing; either way the engine reads the
// record as far as it was filed and stores and unpacks what an absent
// record gives, so its develops are the absent one's.
template <const core::DevInfoLayout &Layout> Bytes filedRecord68(const Bytes &write) {
    auto record = std::make_unique<core::DevInfoRecordOf<Layout>>();
    core::DevInfoFiled filed{};
    kvlStream *sink = core::makeDevInfoSink(record.get(), &filed);
    EXPECT_NE(sink, nullptr);
    if (sink == nullptr) return {};
    uint32_t length = uint32_t(write.size());
    int32_t err = 0x55;
    sink->Write(sink->context, write.data(), &length, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(core::disposeDevInfoSink(sink), 0);
    const kv::ByteView payload = record->view(&filed).filedPayload(PROP_MN4002);
    return Bytes(payload.data(), payload.data() + payload.size());
}

struct Stored {
    Bytes block;
    std::vector<int16_t> unpacked;
    bool operator==(const Stored &o) const { return block == o.block && unpacked == o.unpacked; }
};

template <class Store, class Unpack>
Stored storeAndUnpack(const Bytes &payload, size_t blockSize, size_t values, Store store,
                      Unpack unpack) {
    Stored s{Bytes(blockSize, 0xA5), std::vector<int16_t>(values)};
    const kv::MutableByteView block(s.block.data(), uint32_t(s.block.size()));
    (void)store(kv::ByteView(payload.data(), uint32_t(payload.size())), block);
    EXPECT_TRUE(unpack(block, s.unpacked.data(), s.unpacked.size()).ok());
    return s;
}

TEST(JdRecord68Develop, ARecordCutOffByTheEndOfTheDataIsAnAbsentOne) {
    // Record 68 claims a whole record; the write holds its head and 3000
    // bytes of it, after a record 67 of 20 bytes.
    const auto cutOff = [](const Bytes &whole) {
        Bytes w = {67, 0, 20, 0, 0, 0};
        w.resize(26, 7);
        const auto n = uint32_t(whole.size());
        const Bytes head = {68, 0, uint8_t(n), uint8_t(n >> 8), 0, 0};
        w.insert(w.end(), head.begin(), head.end());
        w.insert(w.end(), whole.begin(), whole.begin() + 3000);
        return w;
    };
    {
        SCOPED_TRACE("JD2");
        const Bytes filed = filedRecord68<jd2::kDevInfoLayout>(cutOff(wholeRecord(true)));
        EXPECT_TRUE(filed.empty());
        const auto stored = [](const Bytes &payload) {
            return storeAndUnpack(payload, jd2::kPackedColorDataSize, jd2::kUnpackedParams,
                                  jd2::storeColorData, jd2::unpackCamParams);
        };
        EXPECT_TRUE(stored(filed) == stored({}));
    }
    {
        SCOPED_TRACE("JD1");
        const Bytes filed = filedRecord68<jd1::kDevInfoLayout>(cutOff(wholeRecord(false)));
        EXPECT_EQ(filed.size(), 3000u);
        const auto stored = [](const Bytes &payload) {
            return storeAndUnpack(payload, jd1::kPackedColorDataSize, jd1::kUnpackedParams,
                                  jd1::storeColorData, jd1::unpackCamParams);
        };
        EXPECT_TRUE(stored(filed) == stored({}));
        EXPECT_FALSE(stored(wholeRecord(false)) == stored({})); // the whole record is the file's
    }
}

} // namespace jd_record68_develop_test
