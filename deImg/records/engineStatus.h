// The engines' statuses. An engine answers bare error numbers (no
// component): its own, a host callback's error number passed on unchanged,
// or a public result of the parsing library as that library gave it. Inside
// every engine a Status carries one of them; the entry points hand its
// number out as it is, and nothing turns a Status into a number but
// number(). It lies beside the records every engine family shares, so that
// one type serves every engine, with every engine's own numbers named here
// once; Status keeps the namespace of the core.
#ifndef KV_IMG_RECORDS_ENGINE_STATUS_H
#define KV_IMG_RECORDS_ENGINE_STATUS_H

#include "kvlTypes.h"

#include <cstdint>
#include <type_traits>

namespace kv::img::core {

// The numbers the core's engines (JD1, JD2, JE1, JE2, JF1) produce
// themselves.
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

} // namespace kv::img::core

// The other engine families name their statuses by the entries of an enum
// of their own, `status`, in their namespace: status::Ok and the numbers
// their code produces itself. Each entry constructs a Status; none turns
// into a bare number. Their code passes the one Status, a host callback's
// or another library's number taken in by Status::passOn.

namespace kv::img::older {

// The older engines' shared code (JC1, JC2, JA1, JB1), with the TRW reader's
// answers for the file and the property reader's own.
enum class status : int32_t {
    Ok = 0,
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
    ShortRead = STREAM_READ_ERROR,  // a stream read that delivers nothing where the file has more
    FileCorrupt = 0x0400002C,       // the TRW reader: a damaged file
    FileTableTooLarge = 0x0400002D, // the TRW reader: a root table beyond its limit
    FileNoMemory = 0x04000003,      // the TRW reader: no memory for the file's tables
    ReaderFreeFailed = 0x02290000,  // the property reader: a handle it cannot free
    ReaderNoMemory = 0x02290008,    // the property reader: no memory for its handle
    ReaderBadHandle = 0x02290009,   // the property reader: a handle that is not its own
    ReaderNotFound = 0x02290300,    // the property reader: a tag the heap does not hold
};
} // namespace kv::img::older

namespace kv::img::ja1 {

// JA1's own code.
enum class status : int32_t {
    Ok = 0,
    // A null record where one must be filled.
    MissingRecord = INVALID_POINTER,
    // A heap file whose heap is not a TRW file's (a JPEG or TIFF carrying a
    // heap). The number carries the develop library's component, as the
    // engine has always answered it.
    NotTrwFile = 0x0500002C,
    // A white-balance model the engine cannot work with: a version other
    // than 10, or values that leave one of its divisions without a divisor;
    // also a develop-parameter table, shot record or stage code it cannot
    // use.
    BadModel = 0x20140000,
    // The plane's answers: a work or row buffer that cannot be allocated, a
    // colour of the black mask without samples, a black mask the plane
    // cannot hold (a width of -2 or less, or rows and columns beyond the
    // plane), a statistics row that cannot be read.
    NoWorkBuffer = 0x20110001,
    EmptyBlackColour = 0x20120000,
    BadBlackMask = 0x20140011,
    StatisticsRowUnread = 0x201A0000,
    // A bad request (a click block outside the plane, a WB mode without a
    // rule of its own, a cut that starts beyond the plane) and memory that
    // ran out.
    BadArgument = INVALID_PARAMETER,
    NoMemory = MEM_ALLOC_FAILED,
};
} // namespace kv::img::ja1

namespace kv::img::jb1 {

// JB1's own code: the kit's error numbers where the raw object, the maker
// note and the file are concerned, 0xFFFF0000 | n from the image code.
enum class status : int32_t {
    Ok = 0,
    // A click window with a Bayer site that got no samples.
    NoSamples = INTERNAL_ERROR,
    // Memory for a maker-note block, a plane or the file's bytes.
    OutOfMemory = MEM_ALLOC_FAILED,
    // A maker note of a model the engine does not develop.
    UnknownModel = NOT_SUPPORTED,
    // A size mode the engine does not develop.
    UnsupportedSizeMode = NOT_SUPPORTED,
    // A null out pointer, or a stream without the calls a read needs.
    MissingPointer = INVALID_POINTER,
    // A block too small for the rows a develop needs; a reduction level of
    // 4096 or more; a plane smaller than its size; a raw record of another
    // engine, an output kind the engine does not make, a thumbnail stream
    // shorter than the thumbnail.
    InvalidParameter = INVALID_PARAMETER,
    // A develop record whose size word is not its tag.
    WrongRecord = int32_t(0xFFFF0002),
    NoMemory = int32_t(0xFFFF0003),
    // An output kind the thumbnail pass does not make.
    BadKind = int32_t(0xFFFF0007),
    // A value outside its range: an exposure outside -20..20, a channel
    // count, curve points that do not increase, a size or window that does
    // not fit.
    BadValue = int32_t(0xFFFF0060),
    // Data a call needs is missing: no whole image, or no buffers or tables
    // of the precision a stage works in.
    NoData = int32_t(0xFFFF0062),
};
} // namespace kv::img::jb1

namespace kv::img::core {

class [[nodiscard]] Status {
public:
    constexpr Status() = default;
    constexpr Status(Error error) : number_(static_cast<int32_t>(error)) {}
    constexpr Status(older::status named) : number_(static_cast<int32_t>(named)) {}
    constexpr Status(ja1::status named) : number_(static_cast<int32_t>(named)) {}
    constexpr Status(jb1::status named) : number_(static_cast<int32_t>(named)) {}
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

// A status reaches a bare number only through number().
static_assert(!std::is_convertible_v<Status, int32_t>);

} // namespace kv::img::core

// The families' code names the one type as its own.
namespace kv::img::older {
using core::Status;
}
namespace kv::img::ja1 {
using core::Status;
}
namespace kv::img::jb1 {
using core::Status;
}

#endif
