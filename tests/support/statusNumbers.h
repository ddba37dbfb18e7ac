// Tests pin the bare numbers a host sees. Here, and only in the tests, an
// engine's Status, and each engine family's named status, compares with such
// a number (through number()), and a failed expectation prints the number,
// in hexadecimal as the engines' own numbers are written.
#ifndef KV_TESTS_STATUS_NUMBERS_H
#define KV_TESTS_STATUS_NUMBERS_H

#include "records/engineStatus.h"

#include <cstdint>
#include <ios>
#include <ostream>

namespace kv::img::core {

inline bool operator==(Status s, int32_t number) { return s.number() == number; }
inline bool operator==(int32_t number, Status s) { return s.number() == number; }
inline bool operator!=(Status s, int32_t number) { return s.number() != number; }
inline bool operator!=(int32_t number, Status s) { return s.number() != number; }

inline void PrintTo(Status s, std::ostream *os) {
    *os << "status " << s.number() << " (0x" << std::hex << uint32_t(s.number()) << std::dec << ")";
}

} // namespace kv::img::core

// The same for the names of each family, found beside them.
#define KV_TESTS_STATUS_NAMES_COMPARE(family)                                                      \
    namespace kv::img::family {                                                                    \
    inline bool operator==(status s, int32_t number) { return core::Status(s) == number; }         \
    inline bool operator==(int32_t number, status s) { return core::Status(s) == number; }         \
    inline bool operator!=(status s, int32_t number) { return core::Status(s) != number; }         \
    inline bool operator!=(int32_t number, status s) { return core::Status(s) != number; }         \
    inline void PrintTo(status s, std::ostream *os) { core::PrintTo(core::Status(s), os); }        \
    }
KV_TESTS_STATUS_NAMES_COMPARE(older)
KV_TESTS_STATUS_NAMES_COMPARE(ja1)
KV_TESTS_STATUS_NAMES_COMPARE(jb1)
#undef KV_TESTS_STATUS_NAMES_COMPARE

#endif
