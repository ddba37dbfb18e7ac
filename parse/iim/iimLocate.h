// Where a file's IIM block lies, and the TIFF tag locator that the IIM and
// ICC searches share.
#ifndef KV_PARSE_IIM_LOCATE_H
#define KV_PARSE_IIM_LOCATE_H

#include "probedFile.h"

// Probes the file of istream's host stream into file; a host callback's
// error is also kept in istream.
kvParseStatus kvParseProbeFor(kvParseInternalStream *istream, kvlProbedFile *file);

// The value field and count of a tag in the first directory of the TIFF at
// stream position 0 (byte order and directory from its header). 0x04000050
// when the tag is absent, 0x0400002C for a stream without a TIFF header.
kvlResult kvParseLocateTiffTag(kvParseInternalStream *istream, uint16_t tag, uint16_t type,
                               uint32_t *position, uint32_t *count);

// Position and count of the IIM block: the value of tag 33723 of TIFF files
// (heap in TIFF, Exif TIFF, 16-bit TIFF, and a plain TIFF whose Make is
// "Tavex" and whose Model is "ORV M3300K" or "ORV M7700K"). type receives
// the container (CONTAINER_NONE for a plain TIFF); copy, when given,
// receives the probe's Exif buffer, which the caller frees. 0x04000050 when
// the file has no IIM; 0x0400002D for containers without an IIM place. JPEG
// files are not searched yet (0x04000050). A host stream's error is kept in
// the stream and returned.
kvlResult kvParseLocateIim(kvParseInternalStream *istream, uint32_t *position, uint32_t *count,
                           uint16_t *type, kvlExifBuffer *copy);

#endif
