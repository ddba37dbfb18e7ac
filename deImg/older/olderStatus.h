// The statuses of the older engines' code: one type for every answer the
// file reading, sensor decoding, plane code, component framework and
// develop flow give. A status is a bare number, as the engines' entry
// points hand it out: the engines' own error numbers, the TRW reader's
// file-level and reader-level codes, and a host callback's error number
// passed on as it is (passOn). The stage framework's methods answer the
// number of a status.
#ifndef KV_IMG_OLDER_OLDER_STATUS_H
#define KV_IMG_OLDER_OLDER_STATUS_H

#include "kvlTypes.h"

namespace kv::img::older {

// The numbers the older engines produce themselves.
enum class Error : int32_t {
    StageSetting = 1,                  // a stage's tap count or table that has no meaning
    CorruptData = INTERNAL_ERROR,      // 2: coded data that decodes to nothing, or ends early
    GraphTables = INTERNAL_ERROR,      // 2: stage and wiring tables that do not fit together
    NoMemory = MEM_ALLOC_FAILED,       // 3
    InputsFull = 7,                    // all ten input slots of a component are used
    BadSizeMode = 7,                   // a develop's size mode is none of the five
    BadSampleSize = 7,                 // a last stage whose sample size is neither 1 nor 2
    NotStarted = 8,                    // a line was requested before Start
    PlaneOpenFailed = 32,              // the plane stream could not be opened
    BadArgument = INVALID_PARAMETER,   // 96
    MissingCallback = INVALID_POINTER, // 98: a stream without a callback, a null record
    MissingInput = INVALID_POINTER,    // 98: a required input, ring or line is not there
    Cancelled = 131,                   // the host's cancel callback stopped the develop
    ShortRead = STREAM_READ_ERROR, // a stream read that delivers nothing where the file has more
    // The TRW reader's answers for the file.
    FileCorrupt = 0x0400002C,
    FileTableTooLarge = 0x0400002D,
    FileNoMemory = 0x04000003,
    // The property reader's own answers.
    ReaderFreeFailed = 0x02290000,
    ReaderNoMemory = 0x02290008,
    ReaderBadHandle = 0x02290009,
    ReaderNotFound = 0x02290300,
};

class [[nodiscard]] Status {
public:
    constexpr Status() = default;
    constexpr Status(Error error) : number_(static_cast<int32_t>(error)) {}
    // What a host callback stored in its error slot: passed on unchanged.
    static constexpr Status passOn(int32_t number) {
        Status s;
        s.number_ = number;
        return s;
    }

    constexpr bool ok() const { return number_ == 0; }
    constexpr int32_t number() const { return number_; }
    // The number, where a status meets the bare numbers of the entry points
    // and the stage framework.
    constexpr operator int32_t() const { return number_; }

private:
    int32_t number_ = 0;
};

// The statuses by name.
namespace status {
constexpr Status Ok{};
constexpr Status StageSetting = Error::StageSetting;
constexpr Status CorruptData = Error::CorruptData;
constexpr Status GraphTables = Error::GraphTables;
constexpr Status NoMemory = Error::NoMemory;
constexpr Status InputsFull = Error::InputsFull;
constexpr Status BadSizeMode = Error::BadSizeMode;
constexpr Status NotStarted = Error::NotStarted;
constexpr Status PlaneOpenFailed = Error::PlaneOpenFailed;
constexpr Status BadArgument = Error::BadArgument;
constexpr Status MissingCallback = Error::MissingCallback;
constexpr Status MissingInput = Error::MissingInput;
constexpr Status Cancelled = Error::Cancelled;
constexpr Status ShortRead = Error::ShortRead;
constexpr Status FileCorrupt = Error::FileCorrupt;
constexpr Status FileTableTooLarge = Error::FileTableTooLarge;
constexpr Status FileNoMemory = Error::FileNoMemory;
constexpr Status ReaderFreeFailed = Error::ReaderFreeFailed;
constexpr Status ReaderNoMemory = Error::ReaderNoMemory;
constexpr Status ReaderBadHandle = Error::ReaderBadHandle;
constexpr Status ReaderNotFound = Error::ReaderNotFound;
} // namespace status

// The names the develop's statuses had beside the others.
namespace develop_status {
constexpr Status BadSizeMode = status::BadSizeMode;
constexpr Status Cancelled = status::Cancelled;
} // namespace develop_status

} // namespace kv::img::older

#endif
