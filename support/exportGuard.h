// The guard around an export of a library or plug-in the kit builds: an
// exception never leaves it, since a C host has no means of catching one
// and the process would end. Each library names its own answers once
// (its no-memory and internal-error statuses) in a guard of its own over
// this one; the export's body runs inside it.
//
// The guard is the last line: the code inside answers its failures as
// statuses itself (an allocation that fails is answered as no memory where
// it happens), and an export whose body builds something a host would be
// left with (an object, a loaded module, an opened stream, a changed set)
// runs the steps that could throw inside a guard of their own and undoes
// that work after them, so that nothing is left when the answer is a
// failure.
#ifndef KV_SUPPORT_EXPORT_GUARD_H
#define KV_SUPPORT_EXPORT_GUARD_H

#include <cxxabi.h>
#include <new>
#include <type_traits>

namespace kv {

// What body() answers; `noMemory` when an allocation throws
// std::bad_alloc, `internal` for any other exception. A thread being
// cancelled (the C library's forced unwinding) goes on unwinding.
template <class Result, class Body>
Result answerExceptions(Body &&body, Result noMemory, Result internal) {
    try {
        return body();
    } catch (abi::__forced_unwind &) {
        throw;
    } catch (const std::bad_alloc &) {
        return noMemory;
    } catch (...) {
        return internal;
    }
}

} // namespace kv

#endif
