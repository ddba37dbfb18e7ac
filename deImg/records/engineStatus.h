// The engines' statuses. An engine answers bare error numbers (no
// component): its own, a host callback's error number passed on unchanged,
// or a public result of the parsing library as that library gave it. Inside
// the engine a Status carries one of them; the entry points hand its number
// out as it is, and nothing turns a Status into a number but number(). It
// lies beside the records every engine family shares, so that one type
// serves every engine; it keeps the namespace of the core.
#ifndef KV_IMG_RECORDS_ENGINE_STATUS_H
#define KV_IMG_RECORDS_ENGINE_STATUS_H

#include "kvlTypes.h"

namespace kv::img::core {

// The numbers the engines produce themselves.
enum class Error : int32_t {
    UnsupportedMode = 1,             // a stage's mode word outside the values it has
    CachesNotBuilt = 1,              // a stage with cached outputs that built none
    Internal = INTERNAL_ERROR,       // 2: an internal record cannot be made
    NoMemory = MEM_ALLOC_FAILED,     // 3
    NotSupported = NOT_SUPPORTED,    // 7
    LineNotStarted = 8,              // a line asked for before the first start of a stage
    BadArgument = INVALID_PARAMETER, // 96
    StateError = INVALID_POINTER,    // 98: a missing record or input, a stage state error
};

class [[nodiscard]] Status {
public:
    constexpr Status() = default;
    constexpr Status(Error error) : number_(static_cast<int32_t>(error)) {}
    // What a host callback stored in its error slot, or what another library
    // answered: passed on unchanged.
    static constexpr Status passOn(int32_t number) {
        Status s;
        s.number_ = number;
        return s;
    }

    constexpr bool ok() const { return number_ == 0; }
    constexpr int32_t number() const { return number_; }

    friend constexpr bool operator==(Status a, Status b) { return a.number_ == b.number_; }
    friend constexpr bool operator!=(Status a, Status b) { return a.number_ != b.number_; }

private:
    int32_t number_ = 0;
};

} // namespace kv::img::core

#endif
