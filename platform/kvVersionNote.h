/* The file version a library or plug-in of the kit carries: one ELF note in
 * a section of its own, written by the build (cmake/KvVersion.cmake) and read
 * back from the file by kvPlatform::fileVersion without loading it.
 *
 * The note is the standard ELF note layout in the file's byte order: owner
 * size 6, descriptor size 8, type 1, the owner "Tavex" padded to 8 bytes, then
 * the four u16 parts major, minor, build and revision. Compiles as C and C++. */
#ifndef KV_PLATFORM_VERSION_NOTE_H
#define KV_PLATFORM_VERSION_NOTE_H

#include <stdint.h>

#define KV_VERSION_NOTE_OWNER "Tavex"
#define KV_VERSION_NOTE_TYPE 1
#define KV_VERSION_NOTE_SECTION ".note.tavex.version"

struct KvVersionNote {
    uint32_t ownerSize;
    uint32_t descriptorSize;
    uint32_t type;
    char owner[8]; /* the owner and its NUL, padded to a multiple of 4 */
    uint16_t version[4];
};

/* Places the note in the object being compiled (kept, never exported). */
#define KV_VERSION_NOTE(major, minor, build, revision)                                             \
    static const struct KvVersionNote kvVersionNote __attribute__((                                \
        section(KV_VERSION_NOTE_SECTION), aligned(4), used)) = {sizeof KV_VERSION_NOTE_OWNER,      \
                                                                8,                                 \
                                                                KV_VERSION_NOTE_TYPE,              \
                                                                KV_VERSION_NOTE_OWNER,             \
                                                                {major, minor, build, revision}};

#endif
