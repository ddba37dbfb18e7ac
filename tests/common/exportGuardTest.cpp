// The guard an export's work runs in: what the work answers passes through,
// an allocation that throws is answered as no memory and any other exception
// as an internal error, and a thread being cancelled goes on unwinding.
#include "support/exportGuard.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <pthread.h>
#include <stdexcept>
#include <unistd.h>

namespace export_guard_tests {
namespace {

constexpr int kNoMemory = 3, kInternal = 2;

TEST(ExportGuard, AnswersWhatTheWorkAnswersOrWhatItThrew) {
    const struct {
        const char *what;
        std::function<int()> body;
        int answer;
    } cases[] = {
        {"an answer", [] { return 7; }, 7},
        {"std::bad_alloc", []() -> int { throw std::bad_alloc(); }, kNoMemory},
        {"std::bad_array_new_length", []() -> int { throw std::bad_array_new_length(); },
         kNoMemory},
        {"std::length_error", []() -> int { throw std::length_error("too long"); }, kInternal},
        {"an int", []() -> int { throw 5; }, kInternal},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kv::answerExceptions<int>(c.body, kNoMemory, kInternal), c.answer);
    }
}

// A thread cancelled while its work waits inside the guard ends as cancelled
// (swallowing the C library's unwinding would end the process).
TEST(ExportGuard, LetsACancelledThreadUnwind) {
    const auto work = [](void *) -> void * {
        const int answer = kv::answerExceptions<int>(
            [] {
                for (;;) ::pause(); // a cancellation point
                return 0;
            },
            kNoMemory, kInternal);
        return reinterpret_cast<void *>(static_cast<intptr_t>(answer));
    };
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, work, nullptr), 0);
    ASSERT_EQ(pthread_cancel(thread), 0);
    void *ended = nullptr;
    ASSERT_EQ(pthread_join(thread, &ended), 0);
    EXPECT_EQ(ended, PTHREAD_CANCELED);
}

} // namespace
} // namespace export_guard_tests
