// The handle table for addresses in 4-byte record slots, through the exports
// of the shared parsing library, as every module that links it sees it.
#include "publicNumbers.h"
#include "tqParse.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

extern "C" {
// From the second module (tests/platform/modules/handleResolver.cpp).
void *kvTestResolveElsewhere(uint32_t handle);
// Gives 0 when the registration fails, so a caller can tell failure from a handle without a
// separate status.
uint32_t kvTestRegisterElsewhere(void *address);
}

namespace {

namespace result = testing_support::result;
constexpr uint32_t kInvalidHandle = 0x04000061;
constexpr uint32_t kInvalidPointer = 0x04000062;

// Registers an address that must be accepted. The checks are EXPECT because an ASSERT cannot
// return from a function that has a result; after a failure the test goes on with whatever was
// written, 0 if nothing was. The caller has to release the handle, as the table outlives the test.
uint32_t registered(void *address) {
    uint32_t handle = 0;
    EXPECT_EQ(kvParseRegisterAddress(address, &handle), result::kOk);
    EXPECT_NE(handle, 0u);
    return handle;
}

TEST(AddressHandleTest, RegisterResolveRelease) {
    int a = 0, b = 0;
    const uint32_t ha = registered(&a);
    const uint32_t hb = registered(&b);
    // The same address again while its first handle is live: the two must differ so that releasing
    // one leaves the other usable.
    const uint32_t haAgain = registered(&a);
    EXPECT_NE(ha, hb);
    EXPECT_NE(ha, haAgain);
    EXPECT_EQ(kvParseResolveAddress(ha), &a);
    EXPECT_EQ(kvParseResolveAddress(hb), &b);
    EXPECT_EQ(kvParseResolveAddress(haAgain), &a);

    EXPECT_EQ(kvParseReleaseAddress(ha), result::kOk);
    EXPECT_EQ(kvParseResolveAddress(ha), nullptr);
    EXPECT_EQ(kvParseResolveAddress(haAgain), &a) << "each registration is its own handle";
    EXPECT_EQ(kvParseReleaseAddress(ha), kInvalidHandle);
    EXPECT_EQ(kvParseReleaseAddress(hb), result::kOk);
    EXPECT_EQ(kvParseReleaseAddress(haAgain), result::kOk);
}

TEST(AddressHandleTest, NullArgumentsAndUnknownHandles) {
    int a = 0;
    uint32_t handle = 7;
    EXPECT_EQ(kvParseRegisterAddress(nullptr, &handle), kInvalidPointer);
    EXPECT_EQ(kvParseRegisterAddress(&a, nullptr), kInvalidPointer);
    for (uint32_t unknown : {0u, 1u, 0x1000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(kvParseResolveAddress(unknown), nullptr);
        EXPECT_EQ(kvParseReleaseAddress(unknown), kInvalidHandle);
    }
}

// Slots are taken again after their handles were released, yet no released
// handle ever resolves to what a later registration put there.
TEST(AddressHandleTest, ReleasedHandlesStayDeadWhenSlotsAreReused) {
    std::vector<int> targets(3);
    std::set<uint32_t> released;
    // Each of the 12289 rounds gives its handle back before the next one registers, so at most one
    // of this test's handles is live. The address changes with the round, rounds 0 and 3 both
    // using targets[0], and the set catches a number that comes back.
    for (int round = 0; round < 3 * 4096 + 1; ++round) {
        const uint32_t handle = registered(&targets[round % 3]);
        EXPECT_TRUE(released.insert(handle).second) << "handle " << handle << " handed out twice";
        ASSERT_EQ(kvParseReleaseAddress(handle), result::kOk);
    }
    // One live registration while the old numbers are tried: a stale handle that matched by its
    // slot alone would give &targets[0] here instead of null.
    const uint32_t live = registered(&targets[0]);
    for (uint32_t handle : released) ASSERT_EQ(kvParseResolveAddress(handle), nullptr) << handle;
    EXPECT_EQ(kvParseReleaseAddress(live), result::kOk);
}

TEST(AddressHandleTest, FullTableRefusesAndRecoversAfterARelease) {
    int target = 0;
    std::vector<uint32_t> handles;
    uint32_t handle = 0;
    kvlResult status;
    // Fills the table until it refuses. The limit of 1048576 handles ends the loop if no refusal
    // comes; status is then still kOk and the check below reports it. The call stands first in the
    // condition, so handle holds what the last call wrote.
    while ((status = kvParseRegisterAddress(&target, &handle)) == result::kOk &&
           handles.size() < (1u << 20))
        handles.push_back(handle);
    EXPECT_EQ(status, result::kAllocFailed);
    EXPECT_EQ(handle, 0u);
    ASSERT_FALSE(handles.empty());

    // One freed slot is enough for a new registration. Its handle replaces the dead one in the
    // list, so the loop below releases live handles only and leaves later tests the room they
    // need.
    EXPECT_EQ(kvParseReleaseAddress(handles.back()), result::kOk);
    handles.back() = registered(&target);
    for (uint32_t h : handles) EXPECT_EQ(kvParseReleaseAddress(h), result::kOk);
}

// The sized pair: the length comes back with the address; the plain
// register's handles, released handles and unknown ones give length 0.
TEST(AddressHandleTest, SizedHandlesCarryTheirLength) {
    uint8_t block[40] = {};
    int plain = 0;
    uint32_t sized = 0, unknownLength = 0;
    ASSERT_EQ(kvParseRegisterAddressSized(block, sizeof block, &sized), result::kOk);
    // Length 0 is accepted for a real address, so a length of 0 does not by itself mean a failed
    // lookup; the address tells the two apart.
    ASSERT_EQ(kvParseRegisterAddressSized(block + 8, 0, &unknownLength), result::kOk);
    const uint32_t plainHandle = registered(&plain);
    EXPECT_NE(sized, 0u);
    EXPECT_NE(sized, unknownLength);

    struct Case {
        const char *name;
        uint32_t handle;
        void *address;
        uint32_t length;
    } cases[] = {
        {"sized", sized, block, 40},
        {"sized with length 0", unknownLength, block + 8, 0},
        {"plain register", plainHandle, &plain, 0},
        {"handle 0", 0, nullptr, 0},
        {"never registered", 0xFFFFFFFFu, nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A preset that no case expects: it shows that the length is written on every lookup, also
        // as 0 when the handle is unknown.
        uint32_t length = 0xEEEEEEEEu;
        EXPECT_EQ(kvParseResolveAddressSized(c.handle, &length), c.address);
        EXPECT_EQ(length, c.length);
        // The length may be left out by passing null.
        EXPECT_EQ(kvParseResolveAddressSized(c.handle, nullptr), c.address);
    }
    EXPECT_EQ(kvParseResolveAddress(sized), block) << "one table for both pairs";

    EXPECT_EQ(kvParseReleaseAddress(sized), result::kOk);
    uint32_t length = 0xEEEEEEEEu;
    EXPECT_EQ(kvParseResolveAddressSized(sized, &length), nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(kvParseReleaseAddress(sized), kInvalidHandle);
    EXPECT_EQ(kvParseReleaseAddress(unknownLength), result::kOk);
    EXPECT_EQ(kvParseReleaseAddress(plainHandle), result::kOk);

    uint32_t handle = 7;
    EXPECT_EQ(kvParseRegisterAddressSized(nullptr, 4, &handle), kInvalidPointer);
    EXPECT_EQ(kvParseRegisterAddressSized(block, 4, nullptr), kInvalidPointer);
}

TEST(AddressHandleTest, SizedRegisterRefusesAFullTable) {
    int target = 0;
    std::vector<uint32_t> handles;
    uint32_t handle = 0;
    kvlResult status;
    while ((status = kvParseRegisterAddressSized(&target, sizeof target, &handle)) == result::kOk &&
           handles.size() < (1u << 20))
        handles.push_back(handle);
    EXPECT_EQ(status, result::kAllocFailed);
    EXPECT_EQ(handle, 0u);
    if (sizeof(void *) > sizeof(uint32_t)) { // where an address does not fit the slot
        // The preset 7 must become 0, since a refused call clears the handle.
        uint32_t plain = 7;
        EXPECT_EQ(kvParseRegisterAddress(&target, &plain), result::kAllocFailed)
            << "the plain register shares the table";
        EXPECT_EQ(plain, 0u);
    }
    ASSERT_FALSE(handles.empty());
    uint32_t length = 0;
    EXPECT_EQ(kvParseResolveAddressSized(handles.back(), &length), &target);
    EXPECT_EQ(length, sizeof target);
    for (uint32_t h : handles) EXPECT_EQ(kvParseReleaseAddress(h), result::kOk);
}

TEST(AddressHandleTest, ThreadsShareTheTable) {
    // Each thread registers an int of its own, so a handle mixed up between threads resolves to a
    // foreign address and fails the comparison. The || chain runs register, resolve and release in
    // that order and stops at the first failure.
    auto work = [](int *own) {
        for (int i = 0; i < 5000; ++i) {
            uint32_t handle = 0;
            if (kvParseRegisterAddress(own, &handle) != 0 || kvParseResolveAddress(handle) != own ||
                kvParseReleaseAddress(handle) != 0) {
                ADD_FAILURE() << "round " << i;
                return;
            }
        }
    };
    int targets[8] = {};
    std::vector<std::thread> threads;
    for (int &target : targets) threads.emplace_back(work, &target);
    // Joined before targets goes out of scope; destroying a thread that is still joinable would
    // end the program.
    for (std::thread &t : threads) t.join();
}

TEST(AddressHandleTest, OneTableAcrossModules) {
    int here = 0, there = 0;
    const uint32_t fromHere = registered(&here);
    EXPECT_EQ(kvTestResolveElsewhere(fromHere), &here);

    const uint32_t fromThere = kvTestRegisterElsewhere(&there);
    ASSERT_NE(fromThere, 0u);
    EXPECT_EQ(kvParseResolveAddress(fromThere), &there);

    EXPECT_EQ(kvParseReleaseAddress(fromHere), result::kOk);
    EXPECT_EQ(kvTestResolveElsewhere(fromHere), nullptr);
    EXPECT_EQ(kvParseReleaseAddress(fromThere), result::kOk);
}

} // namespace
