// The develop library's statuses. Internal code passes a Status holding a
// bare error number (the library's own or an engine's) or a result that
// already carries a component (the parsing library's); only the exports turn
// it into the public result they return.
#ifndef KV_DEVELOP_STATUS_H
#define KV_DEVELOP_STATUS_H

#include "kvlTypes.h"

namespace kv::develop {

// The numbers the library produces itself.
enum class Error : uint16_t {
    Unimplemented = UNIMPLEMENTED,
    Internal = INTERNAL_ERROR,
    NoMemory = MEM_ALLOC_FAILED,
    NotSupported = NOT_SUPPORTED,
    MissingModule = MISSING_SUBCOMPONENT,
    FileDataCorrupt = FILE_DATA_CORRUPT,
    PropertiesMismatch = PROPERTIES_MISMATCH,
    InvalidParameter = INVALID_PARAMETER,
    InvalidLength = INVALID_LENGTH,
    InvalidHandle = INVALID_HANDLE,
    InvalidPointer = INVALID_POINTER,
    InvalidFnPointer = INVALID_FN_POINTER,
    StreamOpenError = STREAM_OPEN_ERROR,
};

class [[nodiscard]] Status {
public:
    constexpr Status() = default;
    constexpr Status(Error error) : value_(static_cast<uint32_t>(error)) {}
    // What an engine entry point or a host callback answered: 0, a bare
    // number, or a result with its component.
    static constexpr Status fromEngine(int32_t answer) {
        Status s;
        s.value_ = static_cast<uint32_t>(answer);
        return s;
    }
    // A public result of another library, passed on unchanged.
    static constexpr Status fromResult(kvlResult result) {
        Status s;
        s.value_ = result;
        return s;
    }

    constexpr bool ok() const { return value_ == 0; }
    constexpr uint32_t value() const { return value_; }
    constexpr bool carriesComponent() const { return KVL_RESULT_COMPONENT(value_) != 0; }
    // A lack of memory: the library's own, or the no-memory result of the
    // parsing or the coding library passed on.
    constexpr bool isNoMemory() const {
        return value_ == MEM_ALLOC_FAILED ||
               value_ == KVL_MAKE_RESULT(KVL_COMPONENT_DEVELOP, MEM_ALLOC_FAILED) ||
               value_ == KVL_MAKE_RESULT(KVL_COMPONENT_PARSE, MEM_ALLOC_FAILED) ||
               value_ == KVL_MAKE_RESULT(KVL_COMPONENT_DECODE, MEM_ALLOC_FAILED);
    }

    // 0, a result that carries its component, or a number with bit 31 set
    // (a component's own number, such as the JB1 engine's lossless-JPEG
    // decoder answers), as it is; else the number with the develop
    // component.
    constexpr kvlResult toResult() const {
        if (value_ == 0 || carriesComponent() || (value_ & 0x80000000u) != 0) return value_;
        return KVL_MAKE_RESULT(KVL_COMPONENT_DEVELOP, value_);
    }

    friend constexpr bool operator==(Status a, Status b) { return a.value_ == b.value_; }
    friend constexpr bool operator!=(Status a, Status b) { return a.value_ != b.value_; }

private:
    uint32_t value_ = 0;
};

// The public result of a number of the library.
constexpr kvlResult resultOf(Error error) { return Status(error).toResult(); }

} // namespace kv::develop

#endif
