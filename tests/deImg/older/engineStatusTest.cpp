// The engines' one status type: each engine family's names keep the numbers
// a host sees, and nothing turns a status into a bare number but number().
#include "records/engineStatus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

namespace engine_status_tests {
namespace {

using kv::img::core::Status;
namespace core = kv::img::core;
namespace older = kv::img::older;
namespace ja1 = kv::img::ja1;
namespace jb1 = kv::img::jb1;

// is_convertible_v asks about implicit conversion only, so a status that began to turn into an
// integer or a truth value by itself would stop the build here, before any test runs.
static_assert(!std::is_convertible_v<Status, int32_t>);
static_assert(!std::is_convertible_v<Status, bool>);
// The table below holds the statuses of all the families in one field, which relies on these
// aliases naming a single type.
static_assert(std::is_same_v<older::Status, Status> && std::is_same_v<ja1::Status, Status> &&
              std::is_same_v<jb1::Status, Status>);

TEST(EngineStatus, EveryFamilysNamesKeepTheirNumbers) {
    const struct {
        const char *name;
        // Filled by copy-initialisation, so each constant in the table has to become a Status
        // without a cast.
        Status status;
        // Unsigned, because a code with its top bit set, such as 0xFFFF0002, would be a narrowing
        // error inside the braces if this were int32_t.
        uint32_t number;
    } cases[] = {
        {"core: line before the first start", core::Error::LineNotStarted, 8},
        {"core: state error", core::Error::StateError, 98},
        {"older: ok", older::status::Ok, 0},
        {"older: missing input", older::status::MissingInput, 98},
        {"older: cancelled", older::status::Cancelled, 131},
        {"TRW reader: file corrupt", older::status::FileCorrupt, 0x0400002C},
        {"TRW reader: table too large", older::status::FileTableTooLarge, 0x0400002D},
        {"property reader: tag not found", older::status::ReaderNotFound, 0x02290300},
        {"JA1: ok", ja1::status::Ok, 0},
        {"JA1: heap of no TRW file", ja1::status::NotTrwFile, 0x0500002C},
        {"JA1: no work buffer", ja1::status::NoWorkBuffer, 0x20110001},
        {"JA1: black colour without samples", ja1::status::EmptyBlackColour, 0x20120000},
        {"JA1: bad model", ja1::status::BadModel, 0x20140000},
        {"JA1: bad black mask", ja1::status::BadBlackMask, 0x20140011},
        {"JA1: statistics row unread", ja1::status::StatisticsRowUnread, 0x201A0000},
        {"JB1: ok", jb1::status::Ok, 0},
        {"JB1: unknown model", jb1::status::UnknownModel, 7},
        {"JB1: wrong record", jb1::status::WrongRecord, 0xFFFF0002},
        {"JB1: no memory", jb1::status::NoMemory, 0xFFFF0003},
        {"JB1: bad value", jb1::status::BadValue, 0xFFFF0060},
        {"JB1: no data", jb1::status::NoData, 0xFFFF0062},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as unsigned bit patterns: as an int32_t, 0xFFFF0002 is -65534, the form in
        // which passOn takes it below.
        EXPECT_EQ(uint32_t(c.status.number()), c.number);
        // Zero alone counts as success; small positive codes such as 7 and those negative as
        // int32_t must both answer false.
        EXPECT_EQ(c.status.ok(), c.number == 0);
        // The number a host passes back in is the same status again.
        EXPECT_TRUE(Status::passOn(int32_t(c.number)) == c.status);
    }
}

} // namespace
} // namespace engine_status_tests
