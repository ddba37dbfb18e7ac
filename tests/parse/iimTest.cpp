// IIM records: locating the block, reading datasets, rewriting them in place
// or in a copy that gets a default block, preserved blocks, and the APP13 and
// TIFF tag builders.
#include "exifFileFixtures.h"
#include "hostStream.h"
#include "iim/iimLocate.h"
#include "iim/iimRecords.h"
#include "iimFixtures.h"
#include "jpegFixtures.h"
#include "outputTestSupport.h"
#include "probeFixtures.h"
#include "support/kvlAlloc.h"
#include "tiffDecode.h"
#include "tqParse.h"
#include "tr2Fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <ostream>

namespace fixtures {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of IimDataset. The casts to int keep byte values from being printed as characters.
void PrintTo(const IimDataset &d, std::ostream *os) {
    *os << int(d.record) << ":" << int(d.dataset) << " [" << d.data.size() << "]";
    // Shows at most the first 16 bytes, so a failure with a large block stays readable. The count
    // in brackets is still the full size, and std::dec puts the stream back for the next number.
    for (size_t i = 0; i < d.data.size() && i < 16; ++i)
        *os << " " << std::hex << int(d.data[i]) << std::dec;
}
} // namespace fixtures

namespace iim_tests {

using namespace kv::parse;

using fixtures::Bytes;
using fixtures::CameraFileSpec;
using fixtures::IimDataset;
using fixtures::iimText;
using output_test::Records;
using testing_support::Call;
using testing_support::HostStream;

namespace {

// How the tests tell the codes apart: kInvalid answers a missing argument or callback, an unknown
// kind, or a payload too large for a segment. kUnavailable means the JPEG or TIFF could hold IIM
// but has none that can be used. kCorrupt covers damaged data, empty input and containers with no
// place for IIM. kNoRecord covers an absent property record and a list of more than 100 datasets.
constexpr kvlResult kInvalid = 0x04000060;
constexpr kvlResult kUnavailable = 0x04000050;
constexpr kvlResult kCorrupt = 0x0400002D;
constexpr kvlResult kNoRecord = 0x04000002;
constexpr uint16_t kIptcTag = 33723;

// A null-terminated kvlIimDataset* array over copies of the datasets, each
// in an allocation of exactly its size.
class DatasetArray {
public:
    // Every dataset is encoded on its own and copied into a heap block without slack, so a read
    // past its end leaves the allocation and a memory checker can report it.
    explicit DatasetArray(const std::vector<IimDataset> &datasets) {
        for (const IimDataset &d : datasets) {
            const Bytes record = fixtures::datasetRecords({d});
            storage_.push_back(std::make_unique<uint8_t[]>(record.size()));
            std::memcpy(storage_.back().get(), record.data(), record.size());
            // The pointer stays valid while storage_ grows: the vector moves the unique_ptrs, not
            // the arrays they own.
            pointers_.push_back(reinterpret_cast<kvlIimDataset *>(storage_.back().get()));
        }
        // The callee gets no count, only this terminator. An empty list therefore still gives a
        // valid array whose first element is null, which is how the tests pass "no changes".
        pointers_.push_back(nullptr);
    }
    kvlIimDataset **get() { return pointers_.data(); }

private:
    // Owns the blocks; pointers_ only borrows them, so the array from get() must not outlive this
    // object.
    std::vector<std::unique_ptr<uint8_t[]>> storage_;
    std::vector<kvlIimDataset *> pointers_;
};

// Position is the file offset of the first IIM byte and count the length of the block in bytes.
// Both are compared only when result is 0.
struct Located {
    kvlResult result;
    uint32_t position = 0;
    uint32_t count = 0;
};

Located locate(const Bytes &file) {
    HostStream host(file);
    ProbedFile probed(host.stream());
    Located l{};
    l.result = toResult(kvParseLocateIim(probed, &l.position, &l.count, nullptr));
    return l;
}

// The datasets are collected whatever the result is, because a failing call may already have
// written some, or may have written a default block.
struct Read {
    kvlResult result;
    std::vector<IimDataset> datasets;
};

Read getIim(const Bytes &file) {
    // The output starts with five stale bytes. The records read back can only match if the call
    // replaces the old content instead of writing over part of it.
    HostStream source(file), output(Bytes(5, 0xEE));
    Read r{KVParseGetIIMInfo(source.stream(), output.stream()), {}};
    // Checked here, so it holds for each file the tests read, including those where the call
    // returns an error.
    EXPECT_FALSE(source.isOpen());
    EXPECT_FALSE(output.isOpen());
    r.datasets = fixtures::readDatasetRecords(output.data());
    return r;
}

// The datasets KVParseGetIIMInfo hands out of a list, in order.
std::vector<IimDataset> ofInterest(const std::vector<IimDataset> &all) {
    // A second copy of the selection that KVParseGetIIMInfo makes, so a change to the one needs a
    // change to the other. Order and repeated datasets are taken over from the input as they are.
    static const std::vector<std::pair<int, int>> kWanted = {
        {1, 30},  {1, 60},  {2, 5},   {2, 15},  {2, 20}, {2, 25}, {2, 40},
        {2, 55},  {2, 60},  {2, 65},  {2, 80},  {2, 85}, {2, 90}, {2, 103},
        {2, 105}, {2, 110}, {2, 115}, {2, 120}, {2, 122}};
    std::vector<IimDataset> out;
    for (const IimDataset &d : all)
        if (std::find(kWanted.begin(), kWanted.end(),
                      std::make_pair(int(d.record), int(d.dataset))) != kWanted.end())
            out.push_back(d);
    return out;
}

IimDataset iimBytesOf(uint8_t record, uint8_t dataset, Bytes data) {
    IimDataset d;
    d.record = record;
    d.dataset = dataset;
    d.data = std::move(data);
    return d;
}

// Works in both directions: a longer value is cut to n bytes and a shorter one filled with zeros.
// "a caption" has 9 bytes, so with n = 16 it gets seven zeros.
IimDataset padded(IimDataset d, size_t n) {
    d.data.resize(n, 0);
    return d;
}

// The camera's IFD0 with further entries, laid out as a TIFF.
fixtures::TiffImage cameraTiff(CameraFileSpec spec, std::vector<fixtures::TiffEntry> extra = {},
                               std::shared_ptr<fixtures::TiffIfd> next = nullptr) {
    // The spec was passed by value, so the added entries do not leak into the caller's copy.
    for (auto &e : extra) spec.extra.push_back(e);
    fixtures::TiffIfd ifd0 = fixtures::cameraFileIfd(spec);
    ifd0.next = std::move(next);
    // The label lets a test ask the image for the directory's offset as image["ifd0"].
    ifd0.label = "ifd0";
    return fixtures::buildTiff(ifd0, spec.bigEndian);
}

Bytes app13(const Bytes &iim) { return fixtures::iimApp13Payload(iim); }

// The same with another resource size.
Bytes app13Claiming(const Bytes &iim, uint32_t size) {
    Bytes payload = fixtures::iimApp13Payload(iim);
    // The payload starts with a 26-byte head: 14 bytes of signature, 4 of resource type, 2 of
    // resource number, 2 of name and, from byte 22, the size in big-endian order. A size of 5000
    // is stored as 00 00 13 88. Only the stated size changes; the data behind it keeps its real
    // length.
    for (int i = 0; i < 4; ++i) payload[22 + i] = uint8_t(size >> (24 - 8 * i));
    return payload;
}

// A default block with the datasets given replaced, lengths kept.
std::vector<IimDataset> defaultWith(const std::vector<IimDataset> &changes,
                                    const std::string &date = "20040506",
                                    const std::string &time = "070809+0000",
                                    const std::string &owner = "Ann Owner") {
    // Starts from the complete default block, so a change whose record and dataset numbers are not
    // in it has no effect. This mirrors the rewriting calls, which replace datasets but do not add
    // any. The new value is fitted to the default's length.
    std::vector<IimDataset> all = fixtures::defaultIimDatasets(date, time, owner);
    for (IimDataset &d : all)
        for (const IimDataset &c : changes)
            if (c.record == d.record && c.dataset == d.dataset) d = padded(c, d.data.size());
    return all;
}

} // namespace

TEST(IimLocate, FirstPhotoshopApp13OfAJpeg) {
    const Bytes iim = fixtures::iimBytes({iimText(2, 120, "caption")});
    const Bytes other = app13(iim);
    Bytes notIim = other;
    notIim[13] = 'X'; // "Photoshop 3.X"
    Bytes otherResource = other;
    otherResource[19] = 0x05; // resource 0x0405
    struct Case {
        const char *name;
        std::vector<std::pair<int, Bytes>> apps;
        kvlResult result;
        uint32_t count;
    };
    // A foreign APP13 does not end the search; the next one is tried. A resource size of 5000 runs
    // past the segment and the count falls back to the bytes really there, while 0x10000 makes the
    // block count as absent. The short segment has 20 bytes, fewer than the 26 of the head.
    const Case cases[] = {
        {"after APP0 and APP1", {{13, app13(iim)}}, 0, uint32_t(iim.size())},
        {"behind an APP13 of another kind",
         {{13, notIim}, {13, app13(iim)}},
         0,
         uint32_t(iim.size())},
        {"behind another resource",
         {{13, otherResource}, {14, Bytes(4, 1)}, {13, app13(iim)}},
         0,
         uint32_t(iim.size())},
        {"resource size beyond the segment",
         {{13, app13Claiming(iim, 5000)}},
         0,
         uint32_t(iim.size())},
        {"resource size of 64 KiB or more", {{13, app13Claiming(iim, 0x10000)}}, kUnavailable, 0},
        {"no APP13", {{14, Bytes(4, 1)}}, kUnavailable, 0},
        {"APP13 too short for the head",
         {{13, Bytes(other.begin(), other.begin() + 20)}},
         kUnavailable,
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = fixtures::cameraJpeg(CameraFileSpec{}, c.apps);
        const Located l = locate(file);
        EXPECT_EQ(l.result, c.result);
        // Position and count mean nothing after a failure.
        if (c.result != 0) continue;
        EXPECT_EQ(l.count, c.count);
        // The position must point at the first dataset, behind the APP13 head, and not at the
        // segment or the resource.
        EXPECT_TRUE(std::equal(iim.begin(), iim.end(), file.begin() + l.position));
    }
}

TEST(IimLocate, TiffTagLengthInBytesOfAnyType) {
    // Tag 33723 as LONGs: the block is four times the count.
    const Bytes iim = fixtures::iimBytes({iimText(2, 120, "a caption of some length")});
    Bytes padded4 = iim;
    // Rounds up to whole LONGs: a block of 29 bytes would become 32 and be stored with a count of
    // 8.
    padded4.resize((iim.size() + 3) / 4 * 4, 0);
    fixtures::TiffEntry entry = fixtures::bytesEntry(kIptcTag, 4, padded4, "iim");
    // The entry's count is in elements of its type, so it is replaced by the number of LONGs. Code
    // that took it for a byte count would see only a quarter of the block.
    entry.count = uint32_t(padded4.size() / 4);
    const fixtures::TiffImage tiff = cameraTiff(CameraFileSpec{}, {entry});
    const Located l = locate(tiff.bytes);
    ASSERT_EQ(l.result, 0u);
    EXPECT_EQ(l.position, tiff["iim"]);
    EXPECT_EQ(l.count, padded4.size());
    // The zeros that fill up the last LONG belong to the block but yield no dataset: a byte other
    // than 0x1C ends the walk without an error.
    EXPECT_EQ(getIim(tiff.bytes).datasets,
              std::vector<IimDataset>{iimText(2, 120, "a caption of some length")});
}

TEST(IimRead, DatasetsOfInterestWithinTheBlock) {
    IimDataset extended = iimText(2, 25, "keyword");
    extended.lengthBytes = 4;
    const std::vector<IimDataset> datasets = {
        iimBytesOf(1, 0, {0, 2}), iimText(1, 30, "svc"),      iimText(2, 5, "title"),   extended,
        iimText(2, 7, "skipped"), iimText(2, 120, "caption"), iimText(2, 122, "writer")};
    const Bytes iim = fixtures::iimBytes(datasets);
    // Datasets 1:0 and 2:7 are missing because they are not in the selection. 2:25 is in it but is
    // left out for its extended length. The walk still has to step over it by its real length, or
    // the captions behind it would not be found.
    const std::vector<IimDataset> expected = {iimText(1, 30, "svc"), iimText(2, 5, "title"),
                                              iimText(2, 120, "caption"),
                                              iimText(2, 122, "writer")};
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian);
        CameraFileSpec spec;
        spec.bigEndian = bigEndian;
        const Read jpeg = getIim(fixtures::cameraJpeg(spec, {{13, app13(iim)}}));
        EXPECT_EQ(jpeg.result, 0u);
        EXPECT_EQ(jpeg.datasets, expected);
        const Read tiff = getIim(cameraTiff(spec, {fixtures::bytesEntry(kIptcTag, 1, iim)}).bytes);
        EXPECT_EQ(tiff.result, 0u);
        EXPECT_EQ(tiff.datasets, expected);
    }

    // The tag's count ends the walk: the next value's dataset is not read.
    const Bytes first = fixtures::iimBytes({iimText(2, 5, "title")});
    const Bytes second = fixtures::iimBytes({iimText(2, 120, "not in the block")});
    const Read bounded =
        getIim(cameraTiff(CameraFileSpec{}, {fixtures::bytesEntry(kIptcTag, 1, first),
                                             fixtures::bytesEntry(kIptcTag + 1, 1, second)})
                   .bytes);
    EXPECT_EQ(bounded.result, 0u);
    EXPECT_EQ(bounded.datasets, std::vector<IimDataset>{iimText(2, 5, "title")});
}

TEST(IimRead, DamagedDatasetsEndWithAnError) {
    IimDataset overlong = iimText(2, 120, "cut");
    // The length field is set apart from the data, so it claims 400 bytes while only three follow.
    overlong.lengthField = 400; // past the block
    IimDataset wideLength = iimText(2, 25, "x");
    wideLength.lengthBytes = 5; // more than 4 length bytes
    IimDataset noLengthBytes = iimText(2, 25, "");
    // The top bit of the length marks the extended form, and the lower 15 bits say how many length
    // bytes follow. 0x8000 therefore announces an extended length of zero bytes, which is refused
    // just like more than four.
    noLengthBytes.lengthField = 0x8000;
    // Each damaged dataset stands between two good ones. The first is already in the output when
    // the error is found and is not taken back; the last is not reached.
    for (const IimDataset &bad : {overlong, wideLength, noLengthBytes}) {
        const Bytes iim =
            fixtures::iimBytes({iimText(2, 5, "title"), bad, iimText(2, 122, "after")});
        const Read r = getIim(fixtures::cameraJpeg(CameraFileSpec{}, {{13, app13(iim)}}));
        EXPECT_EQ(r.result, kCorrupt);
        EXPECT_EQ(r.datasets,
                  std::vector<IimDataset>{iimText(2, 5, "title")}); // written before the damage
    }
    // A byte other than 0x1C ends the datasets quietly.
    Bytes iim = fixtures::iimBytes({iimText(2, 5, "title")});
    iim.insert(iim.end(), {0x00, 0x1C, 2, 120, 0, 1, 'x'});
    EXPECT_EQ(getIim(fixtures::cameraJpeg(CameraFileSpec{}, {{13, app13(iim)}})).result, 0u);
}

TEST(IimRead, DefaultBlockFromTheFileWithoutIim) {
    struct Case {
        const char *name;
        bool tiff;
        bool bigEndian;
        std::string make;
        std::string date;
        std::string time;
        std::string owner;
    };
    // The owner is filled in only for the maker's own files. The make is compared without regard
    // to case, so "TAVEX" counts, but as a whole, so "Tavexx" does not. A capture time of
    // 2004:05:06 07:08:09 becomes "20040506" and "070809+0000".
    const Case cases[] = {
        {"maker's JPEG", false, false, "Tavex", "20040506", "070809+0000", "Ann Owner"},
        {"maker's TIFF, MM", true, true, "TAVEX", "20040506", "070809+0000", "Ann Owner"},
        {"other maker: no owner", false, true, "Other", "20040506", "070809+0000", ""},
        {"other maker's TIFF", true, false, "Tavexx", "20040506", "070809+0000", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CameraFileSpec spec;
        spec.bigEndian = c.bigEndian;
        spec.make = c.make;
        const Bytes file = c.tiff ? cameraTiff(spec).bytes : fixtures::cameraJpeg(spec);
        const Read r = getIim(file);
        // The code says that the file has no IIM, yet the output does hold a default block. A
        // caller must not take this result to mean that nothing was written.
        EXPECT_EQ(r.result, kUnavailable);
        EXPECT_EQ(r.datasets, ofInterest(fixtures::defaultIimDatasets(c.date, c.time, c.owner)));
    }
    // Without DateTimeOriginal the date and time stay zero.
    CameraFileSpec undated;
    undated.dateTimeOriginal.clear();
    EXPECT_EQ(getIim(fixtures::cameraJpeg(undated)).datasets,
              ofInterest(fixtures::defaultIimDatasets("", "", "Ann Owner")));
}

TEST(IimRead, ContainersWithoutAPlace) {
    // None of these can take an IIM block, so the answer is kCorrupt and not the kUnavailable of a
    // JPEG or TIFF that merely lacks one. No default block is written for them either.
    const Bytes files[] = {fixtures::tr2File().bytes, fixtures::heapJpeg({}), Bytes(600, 0x33)};
    DatasetArray none({});
    for (const Bytes &file : files) {
        EXPECT_EQ(getIim(file).result, kCorrupt);
        EXPECT_TRUE(getIim(file).datasets.empty());
        HostStream rewritten(file);
        EXPECT_EQ(KVParseReplaceIIMInfo(rewritten.stream(), none.get()), kCorrupt);
        EXPECT_EQ(rewritten.data(), file);
        HostStream source(file), output;
        EXPECT_EQ(KVParseSetIIMInfo(source.stream(), none.get(), output.stream()), kCorrupt);
    }
}

TEST(IimRewrite, ReplaceInPlace) {
    std::vector<IimDataset> stored =
        fixtures::defaultIimDatasets("20040506", "070809+0000", "Ann Owner");
    // Dataset 1:0 is not among the changes, but the call sets it to its own version all the same.
    // The test stores zeros first so that this shows.
    for (IimDataset &d : stored)
        if (d.record == 1 && d.dataset == 0) d.data = {0, 0}; // versions the call rewrites
    IimDataset extended = iimText(2, 200, "long form");
    extended.lengthBytes = 2;
    stored.push_back(extended);
    const auto fileWith = [](const std::vector<IimDataset> &datasets) {
        return fixtures::cameraJpeg(CameraFileSpec{},
                                    {{13, app13(fixtures::iimBytes(datasets))}, {14, Bytes(6, 3)}});
    };

    const std::string longTitle(80, 'T');
    // The four changes cover a value of ten bytes, a title of 80 characters, a dataset the file
    // does not have, and one stored in extended form. The first two are fitted to the stored
    // lengths, since nothing in the file may move; the other two are ignored.
    DatasetArray changes({iimText(2, 120, "ten bytes!"), iimText(2, 5, longTitle),
                          iimText(9, 9, "absent"), iimText(2, 200, "not extended")});
    HostStream file(fileWith(stored));
    ASSERT_EQ(KVParseReplaceIIMInfo(file.stream(), changes.get()), 0u);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.lastOpenMode(), KVL_OPEN_READWRITE);

    std::vector<IimDataset> expected =
        defaultWith({iimText(2, 120, "ten bytes!"), iimText(2, 5, longTitle)});
    expected.push_back(extended); // extended datasets are left alone
    // Comparing the whole file also proves that the APP14 segment behind the IIM neither moved nor
    // changed.
    EXPECT_EQ(file.data(), fileWith(expected));

    // Without IIM nothing is written.
    const Bytes plain = fixtures::cameraJpeg(CameraFileSpec{});
    HostStream without(plain);
    EXPECT_EQ(KVParseReplaceIIMInfo(without.stream(), changes.get()), kUnavailable);
    EXPECT_EQ(without.data(), plain);
    EXPECT_EQ(without.calls(Call::Write), 0);
}

TEST(IimRewrite, SetAddsADefaultApp13) {
    struct Case {
        const char *name;
        std::vector<std::pair<int, Bytes>> before, after; // APPn segments around the new APP13
    };
    // The new segment goes behind the APPn segments with lower numbers and in front of those with
    // higher ones, so the order of the markers is kept.
    const Case cases[] = {
        {"after the last APPn", {{2, Bytes(8, 2)}}, {}},
        {"before APP14", {}, {{14, Bytes(6, 4)}, {15, Bytes(3, 5)}}},
    };
    DatasetArray changes({iimText(2, 120, "a caption"), iimText(2, 115, "New Owner")});
    const Bytes iim = fixtures::iimBytes(
        defaultWith({iimText(2, 120, "a caption"), iimText(2, 115, "New Owner")}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto withIim = c.before;
        withIim.push_back({13, app13(iim)});
        withIim.insert(withIim.end(), c.after.begin(), c.after.end());
        auto withoutIim = c.before;
        withoutIim.insert(withoutIim.end(), c.after.begin(), c.after.end());

        const Bytes source = fixtures::cameraJpeg(CameraFileSpec{}, withoutIim);
        // The output is filled with old bytes beforehand; any that survived the call would break
        // the comparison of the whole file below.
        HostStream in(source), out(Bytes(20000, 0xEE));
        ASSERT_EQ(KVParseSetIIMInfo(in.stream(), changes.get(), out.stream()), 0u);
        EXPECT_FALSE(in.isOpen());
        EXPECT_FALSE(out.isOpen());
        EXPECT_EQ(in.data(), source);
        EXPECT_EQ(out.data(), fixtures::cameraJpeg(CameraFileSpec{}, withIim));
    }

    // A file with IIM is copied and rewritten.
    const Bytes stored =
        fixtures::iimBytes({iimBytesOf(1, 0, {0, 0}), iimText(2, 120, "old caption here")});
    HostStream in(fixtures::cameraJpeg(CameraFileSpec{}, {{13, app13(stored)}})), out;
    ASSERT_EQ(KVParseSetIIMInfo(in.stream(), changes.get(), out.stream()), 0u);
    // A file that already has IIM gets no defaults mixed in. The caption is padded from 9 to the
    // 16 stored bytes, the version is renewed, and the new owner is dropped because the block has
    // no 2:115 to replace.
    const Bytes rewritten =
        fixtures::iimBytes({iimBytesOf(1, 0, {0, 2}), padded(iimText(2, 120, "a caption"), 16)});
    EXPECT_EQ(out.data(), fixtures::cameraJpeg(CameraFileSpec{}, {{13, app13(rewritten)}}));
}

TEST(IimRewrite, SetAddsTag33723ToATiff) {
    DatasetArray changes({iimText(2, 120, "caption")});
    const Bytes expectedIim = fixtures::iimBytes(defaultWith({iimText(2, 120, "caption")}));
    const Bytes strip(40, 0x5A), ifd1Value(24, 0x6B);
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian);
        CameraFileSpec spec;
        spec.bigEndian = bigEndian;
        auto ifd1 = std::make_shared<fixtures::TiffIfd>();
        // Tag 0x02BC is in both directories with different contents, so mixing up their values
        // after the move would show.
        ifd1->entries = {fixtures::bytesEntry(0x02BC, 1, ifd1Value)};
        const fixtures::TiffImage source = cameraTiff(
            spec, {fixtures::wordsEntry(256, 3, {64}), fixtures::bytesEntry(0x02BC, 1, strip)},
            ifd1);
        const fixtures::DecodedIfd before =
            fixtures::decodeIfd(source.bytes, source["ifd0"], bigEndian);

        HostStream in(source.bytes), out;
        ASSERT_EQ(KVParseSetIIMInfo(in.stream(), changes.get(), out.stream()), 0u);
        const Bytes &tiff = out.data();
        // The file grows by one directory entry of 12 bytes and by the block itself, with no
        // padding in between.
        ASSERT_EQ(tiff.size(), source.bytes.size() + 12 + expectedIim.size());

        const fixtures::DecodedIfd ifd0 = fixtures::decodeIfd(tiff, source["ifd0"], bigEndian);
        ASSERT_TRUE(ifd0.has(kIptcTag));
        const fixtures::DecodedEntry &entry = ifd0.at(kIptcTag);
        EXPECT_EQ(entry.type, 1);
        EXPECT_EQ(entry.count, expectedIim.size());
        // Right behind the directory, which grew by one entry.
        EXPECT_EQ(entry.field, source["ifd0"] + 2 + 12 * (before.order.size() + 1) + 4);
        EXPECT_EQ(entry.value, expectedIim);
        // TIFF wants the entries in ascending tag order, so the new one has to be inserted at its
        // place and not appended.
        EXPECT_TRUE(std::is_sorted(ifd0.order.begin(), ifd0.order.end()));
        EXPECT_EQ(ifd0.order.size(), before.order.size() + 1);
        // Every other value, the Exif directory and the next directory moved with their data.
        for (uint16_t tag : before.order)
            if (tag != 34665) {
                EXPECT_EQ(ifd0.at(tag).value, before.at(tag).value) << tag;
            }
        EXPECT_EQ(fixtures::valueText(ifd0.at(271)), "Tavex");
        // The value of tag 34665 is an offset and has to change when the data behind the directory
        // moves. It is therefore left out of the comparison above and checked by following it to
        // the Exif directory.
        const auto exif =
            fixtures::decodeIfd(tiff, fixtures::valueU32(ifd0.at(34665), 0, bigEndian), bigEndian);
        EXPECT_EQ(fixtures::valueText(exif.at(36867)), "2004:05:06 07:08:09");
        ASSERT_NE(ifd0.next, 0u);
        EXPECT_EQ(fixtures::decodeIfd(tiff, ifd0.next, bigEndian).at(0x02BC).value, ifd1Value);
        // A result of 0, where the source would give kUnavailable, shows that the reader finds the
        // added tag.
        EXPECT_EQ(getIim(tiff).result, 0u);
    }
}

TEST(IimPreserve, RoundTripOfBothKinds) {
    // A dataset without data must survive the round trip and not be dropped as absent.
    IimDataset empty = iimText(2, 40, "");
    const std::vector<IimDataset> datasets = {iimText(2, 120, "caption"), empty,
                                              iimText(1, 90, "\x1b%G")};
    // Kind 2: the array.
    DatasetArray array(datasets);
    HostStream preserved;
    ASSERT_EQ(KVParseMakePreserveIIMInfo(2, array.get(), preserved.stream()), 0u);
    EXPECT_EQ(preserved.data(), fixtures::preservedIim(datasets));
    EXPECT_FALSE(preserved.isOpen());
    // Kind 1: a stream of records as KVParseGetIIMInfo writes them.
    HostStream records(fixtures::datasetRecords(datasets)), again;
    ASSERT_EQ(KVParseMakePreserveIIMInfo(1, records.stream(), again.stream()), 0u);
    EXPECT_EQ(again.data(), preserved.data());
    EXPECT_FALSE(records.isOpen());

    // Both flag values are accepted and give the same datasets; the next test shows that 2 is
    // refused.
    for (uint8_t flag : {0, 1}) {
        fixtures::PreservedOptions options;
        options.flag = flag;
        HostStream block(fixtures::preservedIim(datasets, options)), output(Bytes(3, 9));
        ASSERT_EQ(KVParseReadPreserveIIMInfo(block.stream(), output.stream()), 0u);
        EXPECT_EQ(fixtures::readDatasetRecords(output.data()), datasets);
        EXPECT_FALSE(block.isOpen());
        EXPECT_FALSE(output.isOpen());
    }
}

TEST(IimPreserve, RefusedInputs) {
    const std::vector<IimDataset> one = {iimText(2, 120, "caption")};
    auto with = [&](auto change) {
        fixtures::PreservedOptions o;
        change(o);
        return fixtures::preservedIim(one, o);
    };
    Bytes overlong = fixtures::preservedIim(one);
    overlong[22] = 0xFF; // a length past the end
    // Three bytes that form no complete dataset are enough to have the whole block refused, even
    // though the dataset in front of them is intact.
    Bytes trailing = fixtures::preservedIim(one);
    trailing.insert(trailing.end(), {2, 5, 0});
    const Bytes bad[] = {
        fixtures::preservedIim({}), // the head alone
        with([](auto &o) { o.id = "TAVEXDC_IIX"; }),
        with([](auto &o) {
            o.version = {0, 0, 0, 2};
        }),
        with([](auto &o) { o.flag = 2; }),
        overlong,
        trailing,
    };
    for (const Bytes &block : bad) {
        HostStream in(block), output(Bytes(3, 9));
        EXPECT_EQ(KVParseReadPreserveIIMInfo(in.stream(), output.stream()), kCorrupt);
        // A refused block must not leave either stream open.
        EXPECT_FALSE(in.isOpen());
        EXPECT_FALSE(output.isOpen());
    }

    HostStream output;
    DatasetArray array(one);
    EXPECT_EQ(KVParseMakePreserveIIMInfo(3, array.get(), output.stream()), kInvalid);
    DatasetArray none({});
    EXPECT_EQ(KVParseMakePreserveIIMInfo(2, none.get(), output.stream()), kCorrupt);
    // 100 datasets are the most a preserved block takes: 101 are refused and 100 go through.
    DatasetArray tooMany(std::vector<IimDataset>(101, iimText(2, 25, "k")));
    EXPECT_EQ(KVParseMakePreserveIIMInfo(2, tooMany.get(), output.stream()), kNoRecord);
    DatasetArray hundred(std::vector<IimDataset>(100, iimText(2, 25, "k")));
    EXPECT_EQ(KVParseMakePreserveIIMInfo(2, hundred.get(), output.stream()), 0u);
    HostStream emptyStream;
    EXPECT_EQ(KVParseMakePreserveIIMInfo(1, emptyStream.stream(), output.stream()), kCorrupt);
    // All five calls share this stream, so its counter adds up over them. The four refused ones
    // must find their error before touching the output, which keeps an existing file from being
    // emptied for nothing.
    EXPECT_EQ(output.calls(Call::Open), 1); // only the call that succeeded opened the output
}

TEST(IimExports, MissingStreamsAndCallbacks) {
    const Bytes file = fixtures::cameraJpeg(CameraFileSpec{});
    DatasetArray none({});
    for (Call dropped : {Call::Read, Call::Seek, Call::Tell}) {
        HostStream source(file), output;
        source.drop(dropped);
        EXPECT_EQ(KVParseGetIIMInfo(source.stream(), output.stream()), kInvalid);
        EXPECT_EQ(KVParseSetIIMInfo(source.stream(), none.get(), output.stream()), kInvalid);
        EXPECT_EQ(KVParseReplaceIIMInfo(source.stream(), none.get()), kInvalid);
        EXPECT_EQ(KVParseReadPreserveIIMInfo(source.stream(), output.stream()), kInvalid);
        // The callbacks are checked before the stream is opened, so a refused call has nothing to
        // close.
        EXPECT_EQ(source.calls(Call::Open), 0);
    }
    for (Call dropped : {Call::Open, Call::Write, Call::Close}) {
        HostStream source(file), output;
        output.drop(dropped);
        EXPECT_EQ(KVParseGetIIMInfo(source.stream(), output.stream()), kInvalid);
        // An empty array alone would give kCorrupt. Getting kInvalid here shows that the output's
        // callbacks are checked before the datasets.
        EXPECT_EQ(KVParseMakePreserveIIMInfo(2, none.get(), output.stream()), kInvalid);
    }
    HostStream source(file), output;
    EXPECT_EQ(KVParseGetIIMInfo(nullptr, output.stream()), kInvalid);
    EXPECT_EQ(KVParseGetIIMInfo(source.stream(), nullptr), kInvalid);
    EXPECT_EQ(KVParseReplaceIIMInfo(source.stream(), nullptr), kInvalid);
    EXPECT_EQ(KVParseSetIIMInfo(source.stream(), nullptr, output.stream()), kInvalid);
    EXPECT_EQ(KVParseMakePreserveIIMInfo(2, nullptr, output.stream()), kInvalid);
    EXPECT_EQ(source.calls(Call::Open) + output.calls(Call::Open), 0);
}

TEST(IimBuild, App13AndTiffTagFromRecordOrDefault) {
    // From record 263.
    const Bytes payload(3000, 0x1C);
    Records records{{PROP_IIM, payload}};
    kvlPropertyRecord *const *list = records.list();

    kvlAppMarkerData segment{0xFF, 0xED, 0, nullptr};
    ASSERT_EQ(toResult(kvParseBuildIimApp13(nullptr, nullptr, list, &segment, IimSource::Records)),
              0u);
    // 2 marker bytes, 2 length bytes, the 26-byte head, 3000 bytes of IIM and 1 pad byte make
    // 3031. The length field leaves out the marker and so holds 3029.
    ASSERT_EQ(segment.size, 3031);
    // The length field counts the pad byte, which follows an even IIM too.
    Bytes body = app13(payload);
    body.push_back(0);
    const Bytes expected = fixtures::JpegBuilder().app(13, body).bytes();
    EXPECT_EQ(Bytes(segment.segment, segment.segment + segment.size), expected);
    EXPECT_EQ(+segment.mark, 0xFF);
    EXPECT_EQ(+segment.marker, 0xED);
    // The builders allocate the result with the library's allocator and hand it to the caller, who
    // frees it with kvlFree.
    kvlFree(segment.segment);

    kvlTiffTagData tag{kIptcTag, 0, nullptr};
    ASSERT_EQ(toResult(kvParseBuildIimTiffTag(nullptr, nullptr, list, &tag, IimSource::Records)),
              0u);
    EXPECT_EQ(Bytes(tag.data, tag.data + tag.length), payload);
    kvlFree(tag.data);

    // From a capture record: its time as local time, and its owner.
    setenv("TZ", "CET-1", 1);
    tzset();
    kvlCaptureInfo capture{};
    capture.captureTime = 1083827289; // 2004-05-06 07:08:09 UTC
    std::strcpy(capture.ownerName, "Capture Owner");
    ASSERT_EQ(
        toResult(kvParseBuildIimTiffTag(nullptr, &capture, nullptr, &tag, IimSource::Default)), 0u);
    EXPECT_EQ(Bytes(tag.data, tag.data + tag.length),
              fixtures::defaultIim("20040506", "080809+0000", "Capture Owner"));
    kvlFree(tag.data);
    // Without a file and a capture record there is no date, time or owner to take over, and the
    // plain default block is built.
    ASSERT_EQ(toResult(kvParseBuildIimTiffTag(nullptr, nullptr, nullptr, &tag, IimSource::Default)),
              0u);
    EXPECT_EQ(Bytes(tag.data, tag.data + tag.length), fixtures::defaultIim());
    kvlFree(tag.data);

    // Without the record, or too large for one segment: the record stays unset.
    kvlAppMarkerData untouched{0xFF, 0xED, 77, nullptr};
    // A list holding only its terminator and no list at all are answered alike.
    kvlPropertyRecord *noRecord[] = {nullptr};
    EXPECT_EQ(
        toResult(kvParseBuildIimApp13(nullptr, nullptr, noRecord, &untouched, IimSource::Records)),
        kNoRecord);
    EXPECT_EQ(
        toResult(kvParseBuildIimApp13(nullptr, nullptr, nullptr, &untouched, IimSource::Records)),
        kNoRecord);
    // The largest payload that fits and the first that does not. With 4 bytes of marker and
    // length, 26 of head and 1 of padding, 65504 gives a segment of 65535 bytes and a length field
    // of 65533. One byte more would make 65536, which 16 bits cannot hold.
    for (uint32_t n : {65504u, 65505u}) {
        Records big{{PROP_IIM, Bytes(n, 0x1C)}};
        kvlPropertyRecord *const *bigList = big.list();
        kvlAppMarkerData s{0xFF, 0xED, 77, nullptr};
        const kvlResult result =
            toResult(kvParseBuildIimApp13(nullptr, nullptr, bigList, &s, IimSource::Records));
        if (n == 65504) {
            EXPECT_EQ(result, 0u);
            EXPECT_EQ(s.size, 65535);
            EXPECT_EQ(s.segment[2] * 256 + s.segment[3], 65533);
            kvlFree(s.segment);
        } else {
            EXPECT_EQ(result, kInvalid);
            // The 77 set beforehand shows that a failing builder leaves the caller's structure as
            // it was, so there is nothing to free.
            EXPECT_EQ(s.size, 77);
            EXPECT_EQ(s.segment, nullptr);
        }
    }
    EXPECT_EQ(untouched.size, 77);
    EXPECT_EQ(untouched.segment, nullptr);
}

} // namespace iim_tests
