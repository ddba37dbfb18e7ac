// The settings store: a registry of two hives (the machine's and the user's)
// kept in files of the state folder, registry/HKLM and registry/HKCU.
//
// A hive file holds one section per key, every key with its own section
// (the hive's first level included), in the order the keys were made:
//   [Software\Tavex\Kivra]
//   [Software\Tavex\Kivra\KVLL]
//   "modelID"=dword:00000011
//   "modelName"="Model A"
//   "lastPort"=hex:01,00,43
// A value line is its quoted name, '=', and its data by type: a 32-bit
// number of 4 bytes as dword:<8 hex digits>, a string whose data ends in its
// only NUL as its quoted text (the NUL not written), binary data as
// hex:<bytes>, and anything else as hex(<type>):<bytes>. Within quotes a
// backslash, a quote and every byte below 0x20 are escaped (\\, \", \xHH).
// A line "!denied" in a section makes that key refuse to open (a key the
// user may not reach). Blank lines and lines beginning with ';' are ignored;
// a section whose parents have no section of their own gets them, in front
// of it. Names of keys and values compare without regard to case and keep
// the case they were made with; enumeration follows the file's order. Each
// change rewrites the hive's file whole, through a new file renamed over it.
#ifndef KV_PLATFORM_REGISTRY_H
#define KV_PLATFORM_REGISTRY_H

#include <cstdint>
#include <string>

namespace kvPlatform {

enum class RegistryHive { LocalMachine, CurrentUser };

// What an open key may do.
enum RegistryAccess : unsigned {
    kRegistryRead = 1,
    kRegistryCreateSubkey = 2,
    kRegistrySetValue = 4,
    kRegistryFullAccess = 7,
};

// Value types.
enum RegistryType : uint32_t { kRegistryString = 1, kRegistryBinary = 3, kRegistryDword = 4 };

enum class RegistryStatus {
    Ok,
    NotFound,    // the key or value does not exist
    Denied,      // the key is marked denied, or the access does not allow it
    MoreData,    // the buffer is too small; the size needed is given back
    NoMoreItems, // an enumeration index past the end
    Failed,      // the hive's file cannot be read or written, or a bad argument
};

// An open key: its hive, its path from the hive's root (names joined by
// backslashes, empty for the root) and what it may do. Keys hold no
// resources; each call reads the hive afresh.
struct RegistryKey {
    RegistryHive hive = RegistryHive::CurrentUser;
    std::string path;
    unsigned access = 0;
};

// The root of a hive, with full access.
RegistryKey registryRoot(RegistryHive hive);

// Opens the subkey (a path of names joined by backslashes) of parent with
// that access: NotFound when it does not exist, Denied when it or a key on
// the way is marked denied.
RegistryStatus registryOpen(const RegistryKey &parent, const char *subkey, unsigned access,
                            RegistryKey *out);

// Opens the subkey, making it and every key on the way when missing (the
// parent needs kRegistryCreateSubkey for that).
RegistryStatus registryCreate(const RegistryKey &parent, const char *subkey, unsigned access,
                              RegistryKey *out);

// Reads a value: *size holds the buffer's capacity and gets the data's size;
// MoreData (and the size needed) when it does not fit. A null data asks for
// the size and type only. type may be null.
RegistryStatus registryQueryValue(const RegistryKey &key, const char *name, uint32_t *type,
                                  void *data, uint32_t *size);

// Writes a value, replacing one of that name (whatever its case).
RegistryStatus registrySetValue(const RegistryKey &key, const char *name, uint32_t type,
                                const void *data, uint32_t size);

// The name of the index'th subkey: *nameSize holds the buffer's capacity in
// bytes with the NUL, and gets the name's length without it; MoreData when
// the name with its NUL does not fit.
RegistryStatus registryEnumKey(const RegistryKey &key, uint32_t index, char *name,
                               uint32_t *nameSize);

// The index'th value, its name as registryEnumKey gives it and its type and
// data as registryQueryValue gives them; MoreData when either does not fit.
RegistryStatus registryEnumValue(const RegistryKey &key, uint32_t index, char *name,
                                 uint32_t *nameSize, uint32_t *type, void *data,
                                 uint32_t *dataSize);

// The path of a hive's file.
std::string registryHiveFile(RegistryHive hive);

} // namespace kvPlatform

#endif
