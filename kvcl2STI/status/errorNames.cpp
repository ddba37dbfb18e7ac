/*
 * Turns result codes into readable text and sends text to the debugger output. A result is taken
 * apart into component, number and top bit; the first two are looked up in constant tables, and
 * traceLine joins the parts, falling back to numbers where no name exists. The tables are fixed at
 * compile time, so the lookups share no changing state.
 */
#include "status/errorNames.h"

#include "platform/kvDebugOutput.h"

#include <cstdarg>
#include <cstdio>
#include <iterator>

#ifndef KV_CAMERA_TRACE
// Tracing is off unless the build defines this as a nonzero number.
#define KV_CAMERA_TRACE 0
#endif

namespace kv::camera {

namespace {

struct NamedNumber {
    uint16_t number;
    const char *name;
};

// Each name is its enumerator's spelling.
#define KV_NAMED(number)                                                                           \
    { number, #number }
// Searched from the top by number, so the order of entries does not matter for distinct numbers.
constexpr NamedNumber kErrorNames[] = {
    KV_NAMED(UNIMPLEMENTED),
    KV_NAMED(INTERNAL_ERROR),
    KV_NAMED(MEM_ALLOC_FAILED),
    KV_NAMED(MEM_FREE_FAILED),
    KV_NAMED(OPERATION_CANCELLED),
    KV_NAMED(INCOMPATIBLE_VERSION),
    KV_NAMED(NOT_SUPPORTED),
    KV_NAMED(UNEXPECTED_EXCEPTION),
    KV_NAMED(PROTECTION_VIOLATION),
    KV_NAMED(MISSING_SUBCOMPONENT),
    KV_NAMED(SELECTION_UNAVAILABLE),
    KV_NAMED(FILE_IO_ERROR),
    KV_NAMED(FILE_TOO_MANY_OPEN),
    KV_NAMED(FILE_NOT_FOUND),
    KV_NAMED(FILE_OPEN_ERROR),
    KV_NAMED(FILE_CLOSE_ERROR),
    KV_NAMED(FILE_SEEK_ERROR),
    KV_NAMED(FILE_TELL_ERROR),
    KV_NAMED(FILE_READ_ERROR),
    KV_NAMED(FILE_WRITE_ERROR),
    KV_NAMED(FILE_PERMISSION_ERROR),
    KV_NAMED(FILE_DISK_FULL_ERROR),
    KV_NAMED(FILE_ALREADY_EXISTS),
    KV_NAMED(FILE_FORMAT_UNRECOGNIZED),
    KV_NAMED(FILE_DATA_CORRUPT),
    KV_NAMED(DIR_NOT_FOUND),
    KV_NAMED(DIR_IO_ERROR),
    KV_NAMED(DIR_ENTRY_NOT_FOUND),
    KV_NAMED(DIR_ENTRY_EXISTS),
    KV_NAMED(DIR_NOT_EMPTY),
    KV_NAMED(PROPERTIES_UNAVAILABLE),
    KV_NAMED(PROPERTIES_MISMATCH),
    KV_NAMED(PROPERTIES_NOT_LOADED),
    KV_NAMED(INVALID_PARAMETER),
    KV_NAMED(INVALID_HANDLE),
    KV_NAMED(INVALID_POINTER),
    KV_NAMED(INVALID_INDEX),
    KV_NAMED(INVALID_LENGTH),
    KV_NAMED(INVALID_FN_POINTER),
    KV_NAMED(INVALID_SORT_FN),
    KV_NAMED(DEVICE_NOT_FOUND),
    KV_NAMED(DEVICE_BUSY),
    KV_NAMED(DEVICE_INVALID),
    KV_NAMED(DEVICE_EMERGENCY),
    KV_NAMED(DEVICE_MEMORY_FULL),
    KV_NAMED(DEVICE_INTERNAL_ERROR),
    KV_NAMED(DEVICE_INVALID_PARAMETER),
    KV_NAMED(DEVICE_NO_DISK),
    KV_NAMED(DEVICE_DISK_ERROR),
    KV_NAMED(DEVICE_CF_GATE_CHANGED),
    KV_NAMED(DEVICE_DIAL_CHANGED),
    KV_NAMED(DEVICE_NOT_INSTALLED),
    KV_NAMED(DEVICE_STAY_AWAKE),
    KV_NAMED(STREAM_IO_ERROR),
    KV_NAMED(STREAM_NOT_OPEN),
    KV_NAMED(STREAM_ALREADY_OPEN),
    KV_NAMED(STREAM_OPEN_ERROR),
    KV_NAMED(STREAM_CLOSE_ERROR),
    KV_NAMED(STREAM_SEEK_ERROR),
    KV_NAMED(STREAM_TELL_ERROR),
    KV_NAMED(STREAM_READ_ERROR),
    KV_NAMED(STREAM_WRITE_ERROR),
    KV_NAMED(STREAM_PERMISSION_ERROR),
    KV_NAMED(STREAM_END_OF_STREAM),
    KV_NAMED(COMM_PORT_IS_IN_USE),
    KV_NAMED(COMM_DISCONNECTED),
    KV_NAMED(COMM_DEVICE_INCOMPATIBLE),
    KV_NAMED(COMM_BUFFER_FULL),
};
#undef KV_NAMED
// Adding or dropping an entry stops the build until this count is changed with it.
static_assert(std::size(kErrorNames) == 68, "the kit's error table has 68 numbers");

// The position is the component number, so entries must not be reordered. Component 0 has no name,
// and 9 is "setup".
constexpr const char *kComponentNames[] = {nullptr,   "client", "llsdk",    "hlsdk",   "parse",
                                           "develop", "decode", "colormap", "collect", "setup"};

constexpr bool kTraceBuild = KV_CAMERA_TRACE != 0;

} // namespace

// For 0x0900008B the bracket reads "setup generic: DEVICE_NOT_INSTALLED". For 0x0A0000E1 neither
// lookup finds a name, so it reads "component 10 generic: error 0x00e1".
std::string traceLine(kvlResult code, const char *file, uint32_t line) {
    char component[32];
    if (const char *name = kvlComponentName(code))
        std::snprintf(component, sizeof component, "%s", name);
    else
        std::snprintf(component, sizeof component, "component %u",
                      static_cast<unsigned>(KVL_RESULT_COMPONENT(code)));
    // The top bit marks a specific result. Its number is printed in hex without a lookup, because
    // the same number in the table would give it a generic error's name.
    const bool specific = (code & 0x80000000u) != 0;
    char number[32];
    const char *name = specific ? nullptr : kvlErrorName(code);
    if (name != nullptr)
        std::snprintf(number, sizeof number, "%s", name);
    else
        std::snprintf(number, sizeof number, "error 0x%04x",
                      static_cast<unsigned>(KVL_RESULT_NUMBER(code)));
    char text[256];
    // Text beyond 255 characters is cut, so a very long file path can cost the line number at the
    // end.
    std::snprintf(text, sizeof text, "\nkvError [%s %s: %s]  %s line %lu\n", component,
                  specific ? "specific" : "generic", number, file != nullptr ? file : "",
                  static_cast<unsigned long>(line));
    return text;
}

bool traceEnabled() { return kTraceBuild; }

} // namespace kv::camera

using namespace kv::camera;

extern "C" {

// Only the number part is compared, so results of different components with the same number get
// the same name. Null when the table lacks the number.
KVL_EXPORT const char *KVL_STDCALL kvlErrorName(kvlResult result) {
    const uint32_t number = KVL_RESULT_NUMBER(result);
    for (const NamedNumber &entry : kErrorNames)
        if (entry.number == number) return entry.name;
    return nullptr;
}

// The bounds check comes before the indexing: the table ends at 9, so this library's own
// component, 10, gives null.
KVL_EXPORT const char *KVL_STDCALL kvlComponentName(kvlResult result) {
    const uint32_t component = KVL_RESULT_COMPONENT(result);
    return component < std::size(kComponentNames) ? kComponentNames[component] : nullptr;
}

KVL_EXPORT void kvlDebugPrintf(const char *format, ...) {
    if (format == nullptr) return;
    // Longer output is cut to 255 characters; vsnprintf still ends it with a NUL.
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    kvPlatform::debugOutput(text);
}

} // extern "C"
