// Tests pin the bare numbers a host sees. Here, and only in the tests, an
// engine's Status compares with such a number (through number()), and a
// failed expectation prints the number, in hexadecimal as the engines'
// own numbers are written.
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

#endif
