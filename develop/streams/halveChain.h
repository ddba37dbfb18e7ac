// The halving filter stream: a 2:1 reduction of 8-bit RGB rows with a
// [1 2 1]/4 kernel in both directions, and chains of them that reduce by a
// power of two. A stage keeps only three filtered rows, so a decode can be
// reduced without an image buffer.
#ifndef KV_DEVELOP_STREAMS_HALVE_CHAIN_H
#define KV_DEVELOP_STREAMS_HALVE_CHAIN_H

#include "base/status.h"
#include "kvlTypes.h"

#include <cstdint>

namespace kv::develop {

// A halving stream that takes rows of inputWidth pixels (one Write each) and
// writes rows of inputWidth / 2 pixels into inner; output row k is centred on
// input row 2k + 1, and the stream writes inputHeight / 2 rows. next is the
// stage this one writes into when it is part of a chain (disposed of with
// it), else null. Null when memory runs out, for a null inner stream or one
// without Write, for an odd width, a width or height below 2, or rows
// longer than a Write can carry; nothing is left allocated then.
kvlStream *createHalveStream(kvlStream *inner, uint32_t inputWidth, uint32_t inputHeight,
                             kvlStream *next);

// The outermost stage of a chain that reduces width x height by factor (a
// power of two of at least 2) into inner: it takes rows of width pixels and
// reduces their first width / factor x factor pixels (the columns beyond
// are dropped), and the innermost stage writes rows of width / factor
// pixels, height / factor of them. Null for any other factor, for sizes
// below the factor, and as createHalveStream.
kvlStream *createHalveChain(kvlStream *inner, uint32_t width, uint32_t height, int32_t factor);

// Frees the stage, its buffers and every stage behind it in its chain; never
// closes the chain's inner stream. INVALID_POINTER for null.
Status disposeHalveChain(kvlStream *stream);

} // namespace kv::develop

#endif
