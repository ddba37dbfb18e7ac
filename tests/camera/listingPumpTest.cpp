// Directory listings from the simulated device: read in one piece, their
// timestamps turned from the camera's wall clock into UTC under pinned time
// zones, and damaged listings walked without reading past their end.
#include "deviceFixture.h"
#include "hostStream.h"
#include "transport/streamPumps.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

namespace camera_testing {
namespace {

using namespace kv::camera;
using testing_support::Call;
using testing_support::HostStream;

constexpr uint32_t kDirIoError = 0x0A000041;

// 2024-03-01 12:00:00 as seconds since 1970 of a wall clock.
constexpr uint32_t kWallTime = 1709294400;

// Listing entries: 6 bytes of the camera's own, the u32 timestamp, the name
// and its NUL.
void addEntry(std::vector<uint8_t> &listing, uint32_t time, const std::string &name) {
    const uint8_t head[6] = {0x10, 0, 0, 0, 0x20, 0};
    listing.insert(listing.end(), head, head + 6);
    for (int i = 0; i < 4; ++i) listing.push_back(static_cast<uint8_t>(time >> (8 * i)));
    listing.insert(listing.end(), name.begin(), name.end());
    listing.push_back(0);
}

uint32_t timeAt(const std::vector<uint8_t> &listing, size_t entryOffset) {
    uint32_t time = 0;
    for (int i = 3; i >= 0; --i) time = time << 8 | listing.at(entryOffset + 6 + i);
    return time;
}

// Pins TZ for the test's lifetime.
class PinnedZone {
public:
    explicit PinnedZone(const char *zone) {
        if (const char *old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~PinnedZone() {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    PinnedZone(const PinnedZone &) = delete;
    PinnedZone &operator=(const PinnedZone &) = delete;

private:
    std::optional<std::string> saved_;
};

class ListingPumpTest : public DeviceFixture {
protected:
    uint32_t fetch(const std::vector<uint8_t> &listing, HostStream &host) {
        standIn.serve(KVUSD_GET_DIRS, listing);
        uint32_t size = 0;
        kvlResult result = lockDevice(link);
        if (result == 0)
            result = sendCommand(link, usdCommand(KVUSD_GET_DIRS, 1, "\0"), &size, sizeof size,
                                 UsdLockMode::None);
        if (result == 0) result = pumpListingToStream(link, host.stream(), UsdLockMode::None, size);
        const kvlResult unlocked = unlockDevice(link);
        return result != 0 ? result : unlocked;
    }
};

TEST_F(ListingPumpTest, TimestampsBecomeUtcOfTheHostsZone) {
    struct Case {
        const char *zone;
        int64_t shift; // UTC minus the wall clock
    } const cases[] = {{"UTC0", 0},
                       {"JST-9", -9 * 3600},
                       {"EST5", 5 * 3600},
                       {"<+0530>-5:30", -(5 * 3600 + 1800)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zone);
        SetUp();
        PinnedZone zone(c.zone);
        std::vector<uint8_t> listing;
        addEntry(listing, kWallTime, "DCIM");
        const size_t second = listing.size();
        addEntry(listing, 0, "100TAVEX");
        const size_t third = listing.size();
        addEntry(listing, kWallTime + 61, "IMG_0001.JPG");

        HostStream host;
        host.setProgressMode(KVL_PROGRESS_STEPS);
        host.recordCalls();
        ASSERT_EQ(fetch(listing, host), 0u);
        ASSERT_EQ(host.data().size(), listing.size());
        EXPECT_EQ(int64_t{timeAt(host.data(), 0)}, kWallTime + c.shift);
        EXPECT_EQ(timeAt(host.data(), second), 0u) << "a timestamp of 0 stays 0";
        EXPECT_EQ(int64_t{timeAt(host.data(), third)}, kWallTime + 61 + c.shift);
        // Everything but the timestamps arrives unchanged, in one write.
        std::vector<uint8_t> masked = host.data();
        for (size_t at : {size_t{0}, third})
            std::memcpy(masked.data() + at + 6, listing.data() + at + 6, 4);
        EXPECT_EQ(masked, listing);
        EXPECT_EQ(host.log(), (std::vector<std::string>{"open 3", "progress 0",
                                                        "write " + std::to_string(listing.size()),
                                                        "progress 100", "close"}));
        EXPECT_EQ(rawCounts(standIn.transcript()), std::vector<uint32_t>{uint32_t(listing.size())});
        EXPECT_EQ(lockDepth(), 0u);
    }
}

TEST(ListingTimeTest, TimesOutsideTheRangeAreClamped) {
    {
        // East of UTC the first hours of 1970 would fall before it.
        PinnedZone zone("JST-9");
        EXPECT_EQ(cameraTimeToUtc(3600), 0u);
        EXPECT_EQ(cameraTimeToUtc(9 * 3600 + 1), 1u);
    }
    {
        PinnedZone zone("EST5");
        EXPECT_EQ(cameraTimeToUtc(UINT32_MAX - 60), UINT32_MAX);
    }
}

TEST_F(ListingPumpTest, AFailedReadIsADirectoryError) {
    std::vector<uint8_t> listing;
    addEntry(listing, kWallTime, "DCIM");
    standIn.failRaw(false, 1, 0x0B000999);
    HostStream host;
    EXPECT_EQ(fetch(listing, host), kDirIoError);
    EXPECT_EQ(host.calls(Call::Write), 0);
    EXPECT_FALSE(host.isOpen());
    EXPECT_EQ(lockDepth(), 0u);

    // A camera that announces more than it sends.
    SetUp();
    SimStiAnswer answer{};
    answer.data = listing.data();
    answer.dataLength = static_cast<uint32_t>(listing.size());
    answer.announce = 1;
    answer.announced = answer.dataLength + 1;
    standIn.script(KVUSD_GET_DIRS, answer);
    uint32_t size = 0;
    ASSERT_EQ(sendCommand(link, usdCommand(KVUSD_GET_DIRS, 1, "\0"), &size, sizeof size,
                          UsdLockMode::KeepForData),
              0u);
    EXPECT_EQ(pumpListingToStream(link, host.stream(), UsdLockMode::Unlock, size), kDirIoError);
    EXPECT_EQ(lockDepth(), 0u);
}

// Damaged listings: the walk converts every entry that fits and stops at the
// first whose header or name runs past the end, leaving the rest as sent.
// The listing sits in a buffer of exactly its size, so AddressSanitizer sees
// any read beyond it.
TEST(ListingWalkTest, StopsWhereAnEntryNoLongerFits) {
    PinnedZone zone("JST-9");
    std::vector<uint8_t> whole;
    addEntry(whole, kWallTime, "A");
    const size_t second = whole.size();
    addEntry(whole, kWallTime, "B");

    struct Case {
        const char *name;
        size_t cut; // bytes kept of the two-entry listing
        bool secondConverted;
    } const cases[] = {
        {"whole", whole.size(), true},       {"name without NUL", whole.size() - 1, false},
        {"header only", second + 10, false}, {"header cut", second + 9, false},
        {"a few bytes", second + 3, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> listing(whole.begin(), whole.begin() + static_cast<long>(c.cut));
        std::vector<uint8_t> expected = listing;
        convertListingTimes(listing.data(), static_cast<uint32_t>(listing.size()));
        EXPECT_EQ(timeAt(listing, 0), kWallTime - 9 * 3600);
        if (c.secondConverted) {
            EXPECT_EQ(timeAt(listing, second), kWallTime - 9 * 3600);
        } else {
            EXPECT_TRUE(std::equal(listing.begin() + static_cast<long>(second), listing.end(),
                                   expected.begin() + static_cast<long>(second)));
        }
    }
    // A listing shorter than one header is left alone.
    std::vector<uint8_t> tiny(whole.begin(), whole.begin() + 9);
    convertListingTimes(tiny.data(), static_cast<uint32_t>(tiny.size()));
    EXPECT_TRUE(std::equal(tiny.begin(), tiny.end(), whole.begin()));
}

TEST_F(ListingPumpTest, MalformedListingArrivesWithoutOverrun) {
    PinnedZone zone("UTC0");
    std::vector<uint8_t> listing;
    addEntry(listing, kWallTime, "DCIM");
    listing.insert(listing.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 'X', 'Y'}); // no NUL
    HostStream host;
    ASSERT_EQ(fetch(listing, host), 0u);
    EXPECT_EQ(host.data(), listing);
}

} // namespace
} // namespace camera_testing
