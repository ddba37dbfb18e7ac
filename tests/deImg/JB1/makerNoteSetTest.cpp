// Reading a JB1 file's maker note into the engine's set: every block of
// both models in both byte orders, the model and offset values, the
// optional table, and each refusal, after which the set holds nothing.
#include "JB1/makerNoteSet.h"

#include "hostStream.h"
#include "jb1Fixtures.h"
#include "probeFixtures.h"
#include "records/engineStatus.h"
#include "statusNumbers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace jb1_tests {
namespace {

using namespace kv::img::jb1;
using fixtures::Jb1MakerNoteSpec;
using testing_support::Call;
using testing_support::HostStream;
namespace tag = fixtures::jb1tag;

// The unsigned hex values lie above the int32_t range, so the casts turn them into the negative
// numbers that Status::number() gives back.
constexpr int32_t kTagNotFound = int32_t(0xC0000300);
constexpr int32_t kUnsupportedType = int32_t(0xC00000FE);
constexpr int32_t kMalformed = int32_t(0x80001881);

// Just a JPEG start marker followed by the end marker. The tests here look at where the sensor
// data lies and never decode it.
const fixtures::Bytes kSensorData = {0xFF, 0xD8, 0xFF, 0xD9};

// Reads the whole file through a host stream and checks on each call, refusals included, that the
// reader has closed it again. The bare number is returned so that library codes and the engine's
// own can be compared alike.
int32_t readFile(const fixtures::Bytes &file, JB1MakerNoteSet &set) {
    HostStream source(file);
    const Status result = ReadJB1MakerNotes(source.stream(), set);
    EXPECT_FALSE(source.isOpen());
    return result.number();
}

// Copies a block out as 16-bit words in host order; the tests compare them with the same spec
// words for both file byte orders. An absent block gives an empty vector, and the guard keeps
// memcpy away from pointers that may then be null.
std::vector<uint16_t> wordsOf(const MakerNoteBlock &block) {
    std::vector<uint16_t> w(block.size() / 2);
    if (!w.empty()) std::memcpy(w.data(), block.view().data(), w.size() * 2);
    return w;
}

size_t blocksPresent(const JB1MakerNoteSet &set) {
    size_t n = 0;
    for (const MakerBlockRule &rule : kMakerBlockRules) n += set[rule.block].present() ? 1 : 0;
    return n;
}

TEST(Jb1MakerNotes, EveryBlockOfBothModelsInBothByteOrders) {
    for (uint32_t model : {fixtures::kJb1ModelE01, fixtures::kJb1ModelE31})
        for (bool big : {false, true}) {
            SCOPED_TRACE(testing::Message() << std::hex << model << (big ? " MM" : " II"));
            Jb1MakerNoteSpec spec = fixtures::jb1MakerNoteSpec(model);
            // Blocks of the other model are not read even when present.
            if (model == fixtures::kJb1ModelE01) spec.blocks[tag::ColourAdjustGains] = {1, 2, 3};
            const fixtures::Jb1File file = fixtures::jb1File(spec, kSensorData, big);
            JB1MakerNoteSet set;
            ASSERT_EQ(readFile(file.bytes, set), status::Ok);
            EXPECT_EQ(set.model, model);
            EXPECT_EQ(set.sensorOffset, file.sensorAt);
            for (const MakerBlockRule &rule : kMakerBlockRules) {
                SCOPED_TRACE(rule.tag);
                // A rule that is neither Always nor E31 counts as the first model's. Comparing the
                // two booleans covers both models: E31 rule with E31 file and first-model rule
                // with first-model file are equal, the mixed pairs are not.
                const bool carried =
                    rule.presence == BlockPresence::Always ||
                    (rule.presence == BlockPresence::E31) == (model == fixtures::kJb1ModelE31);
                if (carried)
                    EXPECT_EQ(wordsOf(set[rule.block]), spec.blocks.at(rule.tag));
                else
                    EXPECT_FALSE(set[rule.block].present());
            }
            // 5200 is 0x1450; a word left in the wrong byte order would read 0x5014, which is
            // 20500.
            EXPECT_EQ(set[MakerBlock::Capture].word(9), 5200);
        }
}

TEST(Jb1MakerNotes, TheFirstModelsSecondTableMayBeMissing) {
    Jb1MakerNoteSpec spec = fixtures::jb1MakerNoteSpec(fixtures::kJb1ModelE01);
    spec.leaveOut = {tag::TableB};
    JB1MakerNoteSet set;
    ASSERT_EQ(readFile(fixtures::jb1File(spec, kSensorData).bytes, set), status::Ok);
    EXPECT_FALSE(set[MakerBlock::TableB].present());
    EXPECT_TRUE(set[MakerBlock::TableA].present());
}

TEST(Jb1MakerNotes, RefusalsLeaveTheSetEmpty) {
    // Each change edits a complete spec of its model, so the refusal comes from that one edit or
    // from the model number itself. Type 8 is TIFF's SSHORT, as wide as SHORT, so those cases
    // differ from a good file in the type alone.
    struct Case {
        const char *name;
        uint32_t model;
        void (*change)(Jb1MakerNoteSpec &);
        int32_t expected;
    } cases[] = {
        {"no model", fixtures::kJb1ModelE31, [](Jb1MakerNoteSpec &s) { s.leaveOut = {tag::Model}; },
         kTagNotFound},
        {"another model", 0x80000E02, [](Jb1MakerNoteSpec &) {},
         Status(status::UnknownModel).number()},
        {"no sensor offset", fixtures::kJb1ModelE31,
         [](Jb1MakerNoteSpec &s) { s.leaveOut = {tag::SensorOffset}; }, kTagNotFound},
        {"no user white balance", fixtures::kJb1ModelE01,
         [](Jb1MakerNoteSpec &s) { s.leaveOut = {tag::UserWhiteBalance}; }, kTagNotFound},
        {"no colour-adjust curve", fixtures::kJb1ModelE31,
         [](Jb1MakerNoteSpec &s) { s.leaveOut = {tag::ColourAdjustCurve}; }, kTagNotFound},
        {"colour block as SSHORT", fixtures::kJb1ModelE31,
         [](Jb1MakerNoteSpec &s) { s.types[tag::Colour] = 8; }, kUnsupportedType},
        {"capture block as SSHORT", fixtures::kJb1ModelE01,
         [](Jb1MakerNoteSpec &s) { s.types[tag::Capture] = 8; }, kUnsupportedType},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Jb1MakerNoteSpec spec = fixtures::jb1MakerNoteSpec(c.model);
        c.change(spec);
        JB1MakerNoteSet set;
        EXPECT_EQ(readFile(fixtures::jb1File(spec, kSensorData).bytes, set), c.expected);
        // Blocks read before the refusal must be gone as well, wherever in the sequence the reader
        // stopped.
        EXPECT_EQ(blocksPresent(set), 0u);
    }
}

TEST(Jb1MakerNotes, ModelAndOffsetLongerThanFourBytesAreRefused) {
    // Three SHORTs (6 bytes) cannot be a u32: the model is then unknown and
    // the offset a bad value; neither is copied into its 4-byte slot.
    for (bool offset : {false, true}) {
        Jb1MakerNoteSpec spec = fixtures::jb1MakerNoteSpec();
        // In little-endian order the first two words alone form 0x80000E31, a complete u32. Only
        // the length of the value tells the reader to refuse it.
        spec.blocks[offset ? tag::SensorOffset : tag::Model] = {0x0E31, 0x8000, 7};
        JB1MakerNoteSet set;
        EXPECT_EQ(readFile(fixtures::jb1File(spec, kSensorData).bytes, set),
                  offset ? status::BadValue : status::UnknownModel);
    }
}

TEST(Jb1MakerNotes, AMakerNoteCutShortIsNeverReadPast) {
    // The maker-note bytes as the parsing library would deliver them, but
    // cut after the directory: every block lies beyond and is malformed.
    const fixtures::Jb1File file = fixtures::jb1File(fixtures::jb1MakerNoteSpec(), kSensorData);
    // A TIFF directory is a 2-byte count and 12 bytes per entry. The cuts are therefore at 50
    // bytes, after four entries, and at 218, after all 18.
    const uint32_t entries = 2 + 16; // the model, the offset and the second model's blocks
    for (uint32_t cut : {2u + 12 * 4, 2u + 12 * entries}) {
        SCOPED_TRACE(cut);
        // A copy of exactly the cut length, not a view into the longer file, so that a read past
        // the end leaves the allocation and a memory checker can notice it.
        std::vector<uint8_t> note(file.bytes.begin() + file.makerNoteAt,
                                  file.bytes.begin() + file.makerNoteAt + cut);
        JB1MakerNoteSet set;
        const MakerNoteBytes bytes{kv::viewOf(note.data(), uint32_t(note.size())), false,
                                   file.makerNoteAt};
        // Called directly, below the file parsing, since a cut note has to be handed over as
        // bytes.
        EXPECT_EQ(ReadJB1MakerNoteBlocks(bytes, set), kMalformed);
        EXPECT_EQ(blocksPresent(set), 0u);
    }
}

TEST(Jb1MakerNotes, TheParsingLibrarysRefusalPassesThrough) {
    // A file without the maker's maker note.
    fixtures::CameraIfd camera;
    camera.makerNote = false;
    const fixtures::TiffImage tiff = fixtures::buildTiff(fixtures::cameraIfd(camera), false);
    JB1MakerNoteSet set;
    // The number comes back as it is, not mapped to one of the engine's codes such as
    // kTagNotFound.
    EXPECT_EQ(readFile(tiff.bytes, set), 0x04000050);
}

} // namespace
} // namespace jb1_tests
