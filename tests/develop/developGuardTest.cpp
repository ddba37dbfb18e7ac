// The develop library's guard: an exception is answered with the library's
// numbers, and a set the work changed before it threw is put back.
#include "base/exportGuard.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace develop_guard_tests {
namespace {

using kv::develop::Error;
using kv::develop::guardedExport;
using kv::develop::guardedKeeping;
using kv::develop::Status;

TEST(DevelopGuard, AnswersTheLibrarysNumbers) {
    EXPECT_EQ(guardedExport([]() -> Status { throw std::bad_alloc(); }), 0x05000003u);
    EXPECT_EQ(guardedExport([]() -> Status { throw std::logic_error("x"); }), 0x05000002u);
    EXPECT_EQ(guardedExport([]() -> kvlResult { throw std::bad_alloc(); }), 0x05000003u);
    // A result of another component passes as it is.
    EXPECT_EQ(guardedExport([]() -> kvlResult { return 0x04000003u; }), 0x04000003u);
    EXPECT_EQ(guardedExport([] { return Status(Error::InvalidPointer); }), 0x05000062u);
}

TEST(DevelopGuard, PutsBackASetTheWorkChangedBeforeItThrew) {
    struct Set {
        int exposure;
        int mode;
    } set{1, 2};
    EXPECT_EQ(guardedKeeping(set,
                             [&]() -> Status {
                                 set.exposure = 9;
                                 throw std::bad_alloc();
                             }),
              Status(Error::NoMemory));
    EXPECT_EQ(set.exposure, 1);
    // A failure the work answers itself keeps what it did.
    EXPECT_EQ(guardedKeeping(set,
                             [&]() -> Status {
                                 set.mode = 7;
                                 return Error::InvalidParameter;
                             }),
              Status(Error::InvalidParameter));
    EXPECT_EQ(set.mode, 7);
}

} // namespace
} // namespace develop_guard_tests
