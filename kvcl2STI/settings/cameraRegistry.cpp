/*
 * Fills gaps in the user's settings from the machine's, then finds model keys and stores port
 * records in the user's hive alone. The merge runs two recursions side by side: mergeKeys descends
 * where both hives have a key and hands over to copyTree where the user has none, and both move
 * values through copyValues. The lookups share walkModelKeys, which feeds each model key it can
 * open to a visitor until one accepts. saveLastPort builds on the id lookup. A lookup reads the
 * registry afresh on each call, since nothing is cached here.
 */
#include "settings/cameraRegistry.h"

#include "settings/winReg.h"
#include "status/exceptions.h"
#include "status/results.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace kv::camera {

namespace {

using kvPlatform::RegistryHive;
using kvPlatform::RegistryKey;
using kvPlatform::RegistryStatus;

// Names and data the merge copies are at most this long (a name with its NUL).
constexpr uint32_t kMergeLimit = 260;
// Read access serves the check for values already present; the other two rights let the merge add
// subkeys and write values.
constexpr unsigned kMergeTargetAccess =
    kvPlatform::kRegistryRead | kvPlatform::kRegistryCreateSubkey | kvPlatform::kRegistrySetValue;
// Model key names and the strings of a model key.
constexpr uint32_t kModelNameLimit = kModelNameCapacity;

RegistryKey userRoot() { return kvPlatform::registryRoot(RegistryHive::CurrentUser); }

// Copies the values of one key, not its subkeys. With keepExisting a value whose name the target
// already has is left alone. A failed write is ignored and does not reach the merge's result.
void copyValues(const RegistryKey &source, const RegistryKey &target, bool keepExisting) {
    for (uint32_t index = 0;; ++index) {
        char name[kMergeLimit];
        uint8_t data[kMergeLimit];
        // The sizes go in as buffer capacities and come back as lengths, so they must be set again
        // for each value.
        uint32_t nameSize = sizeof name, dataSize = sizeof data, type = 0;
        const RegistryStatus status =
            kvPlatform::registryEnumValue(source, index, name, &nameSize, &type, data, &dataSize);
        // Continuing moves on to the next index; leaving the loop here would lose every value
        // after the oversized one.
        if (status == RegistryStatus::MoreData) continue; // too long to copy: skipped
        if (status != RegistryStatus::Ok) break;
        // The null buffers ask only whether the name is there; its type and data do not matter.
        if (keepExisting && kvPlatform::registryQueryValue(target, name, nullptr, nullptr,
                                                           nullptr) == RegistryStatus::Ok)
            continue;
        (void)kvPlatform::registrySetValue(target, name, type, data, dataSize);
    }
}

// The index'th subkey name of key; false at the end. A name too long to
// handle comes back empty.
bool subkeyAt(const RegistryKey &key, uint32_t index, char (&name)[kMergeLimit]) {
    uint32_t nameSize = sizeof name;
    const RegistryStatus status = kvPlatform::registryEnumKey(key, index, name, &nameSize);
    // The empty name keeps the caller's index walk going past this key, so callers must test for
    // it before using the name.
    if (status == RegistryStatus::MoreData) {
        name[0] = '\0';
        return true;
    }
    return status == RegistryStatus::Ok;
}

// Copies a key with its values and everything below it. False when this key or one further down
// could not be opened or created; what was copied by then stays.
bool copyTree(const RegistryKey &sourceParent, const char *sourceName,
              const RegistryKey &targetParent, const char *targetName) {
    RegistryKey source, target;
    if (kvPlatform::registryOpen(sourceParent, sourceName, kvPlatform::kRegistryRead, &source) !=
            RegistryStatus::Ok ||
        kvPlatform::registryCreate(targetParent, targetName, kMergeTargetAccess, &target) !=
            RegistryStatus::Ok)
        return false;
    // No check for existing values is needed: mergeKeys comes here only for keys the target lacks.
    copyValues(source, target, false);
    bool copied = true;
    char name[kMergeLimit];
    // The recursive call stands left of the && so that it runs even after a failure. If the second
    // of three subkeys fails, the third is still copied and the result is false.
    for (uint32_t index = 0; subkeyAt(source, index, name); ++index)
        if (name[0] != '\0') copied = copyTree(source, name, target, name) && copied;
    return copied;
}

// Merges two keys that both exist: values first, then each subkey of source. Only a failed
// copyTree, at whatever depth, makes the result false; a child that is present but cannot be
// opened is passed over.
bool mergeKeys(const RegistryKey &source, const RegistryKey &target) {
    copyValues(source, target, true);
    bool merged = true;
    char name[kMergeLimit];
    // The index runs over source, which the merge does not change, so keys added to target cannot
    // shift the walk.
    for (uint32_t index = 0; subkeyAt(source, index, name); ++index) {
        if (name[0] == '\0') continue;
        RegistryKey sourceChild, targetChild;
        const RegistryStatus present =
            kvPlatform::registryOpen(target, name, kMergeTargetAccess, &targetChild);
        // Only a key that is truly absent is copied whole. Another failure means the user may have
        // it, so it is left alone.
        if (present == RegistryStatus::NotFound) {
            merged = copyTree(source, name, target, name) && merged;
        } else if (present == RegistryStatus::Ok &&
                   kvPlatform::registryOpen(source, name, kvPlatform::kRegistryRead,
                                            &sourceChild) == RegistryStatus::Ok) {
            merged = mergeKeys(sourceChild, targetChild) && merged;
        }
    }
    return merged;
}

// A string of a model key, at most 63 characters with a NUL added; false
// when it is missing, longer, or empty.
bool readModelString(const RegistryKey &key, const char *value, char (&text)[kModelNameLimit]) {
    uint32_t size = sizeof text;
    if (kvPlatform::registryQueryValue(key, value, nullptr, text, &size) != RegistryStatus::Ok)
        return false;
    // Stored text may lack its NUL. Five bytes of text get one at index 5; data filling all 64
    // bytes has its last byte replaced.
    text[size < sizeof text ? size : sizeof text - 1] = '\0';
    return text[0] != '\0';
}

// The size must come back as exactly four bytes, so a shorter value is not taken for an id. The
// stored type is not checked.
bool readModelId(const RegistryKey &key, uint32_t *modelId) {
    uint32_t size = sizeof *modelId;
    return kvPlatform::registryQueryValue(key, "modelID", nullptr, modelId, &size) ==
               RegistryStatus::Ok &&
           size == sizeof *modelId;
}

// Walks the model keys until visit answers true; false when none did.
template <class Visit> bool walkModelKeys(Visit visit) {
    // Throws when the model branch cannot be opened, which callers see as an exception and not as
    // "no match".
    const kvWinReg models(userRoot(), kModelBranch);
    char name[kModelNameLimit];
    for (uint32_t index = 0;; ++index) {
        uint32_t nameSize = sizeof name;
        const RegistryStatus status =
            kvPlatform::registryEnumKey(models.key(), index, name, &nameSize);
        if (status == RegistryStatus::MoreData) continue;
        if (status != RegistryStatus::Ok) return false;
        RegistryKey model;
        if (kvPlatform::registryOpen(models.key(), name, kvPlatform::kRegistryFullAccess, &model) !=
            RegistryStatus::Ok)
            continue;
        if (visit(name, model)) return true;
    }
}

// Null for a port kind without a key of its own; saveLastPort then skips the record.
const char *portKeyOf(uint16_t portKind) {
    switch (portKind) {
    case KVPORT_SERIAL: return "SERIAL";
    case KVPORT_USB: return "USB";
    case KVPORT_IEEE1394: return "IEEE1394";
    default: return nullptr;
    }
}

} // namespace

// Without a machine branch there is nothing to merge. A user branch that cannot be opened is built
// by copying the whole machine branch.
bool mergeRegistryBranch(const char *branch) {
    RegistryKey machine, user;
    if (kvPlatform::registryOpen(kvPlatform::registryRoot(RegistryHive::LocalMachine), branch,
                                 kvPlatform::kRegistryRead, &machine) != RegistryStatus::Ok)
        return false;
    if (kvPlatform::registryOpen(userRoot(), branch, kMergeTargetAccess, &user) !=
        RegistryStatus::Ok)
        return copyTree(kvPlatform::registryRoot(RegistryHive::LocalMachine), branch, userRoot(),
                        branch);
    return mergeKeys(machine, user);
}

// With a null keyName or a length of 0 this only checks that the id exists, throwing if it does
// not.
void findModelKeyById(uint32_t modelId, char *keyName, size_t length) {
    const bool found = walkModelKeys([&](const char *name, const RegistryKey &model) {
        uint32_t id = 0;
        if (!readModelId(model, &id) || id != modelId) return false;
        if (keyName != nullptr && length != 0) {
            // One byte is kept for the NUL: a length of 32 stores at most 31 characters.
            const size_t kept = std::min(std::strlen(name), length - 1);
            std::memcpy(keyName, name, kept);
            keyName[kept] = '\0';
        }
        return true;
    });
    if (!found) throw kvCDeviceException(kSetupNotInstalled, __FILE__, __LINE__);
}

// The id is read last, once the name has matched. A matching key without a valid id does not end
// the walk, so a later key can still answer.
bool findModelIdByDetectId(const char *eventName, uint32_t *modelId) {
    if (eventName == nullptr || modelId == nullptr) return false;
    return walkModelKeys([&](const char *, const RegistryKey &model) {
        char detectId[kModelNameLimit];
        return readModelString(model, "cameraDetectID", detectId) &&
               ::strcasecmp(detectId, eventName) == 0 && readModelId(model, modelId);
    });
}

bool readModelName(uint32_t modelId, char (&name)[kModelNameCapacity]) {
    char keyName[32];
    findModelKeyById(modelId, keyName, sizeof keyName);
    const kvWinReg models(userRoot(), kModelBranch);
    const kvWinReg model(models.key(), keyName);
    return readModelString(model.key(), "modelName", name);
}

// A record with a model id goes into that model's key alone, leaving "lastModel" and
// "defaultModel" untouched.
void saveLastPort(const CameraPortRecord &record, const char *valueName, uint32_t modelId) {
    try {
        if (modelId != 0) {
            char keyName[32];
            findModelKeyById(modelId, keyName, sizeof keyName);
            kvWinReg models(userRoot(), kModelBranch);
            kvWinReg model(models.key(), keyName);
            model.SetValue(valueName, kvPlatform::kRegistryBinary, &record, sizeof record);
            return;
        }
        kvWinReg ports(userRoot(), kPortBranch);
        // The record is written before the kind: if the port key is missing, the constructor
        // throws and the kind is not stored either. For a kind without a key the record is
        // skipped, but the kind is still written below.
        if (const char *portKey = portKeyOf(record.portKind)) {
            kvWinReg port(ports.key(), portKey);
            port.SetValue(valueName, kvPlatform::kRegistryBinary, &record, sizeof record);
        }
        // Widened to 32 bits because a registry DWORD takes four bytes.
        const uint32_t portKind = record.portKind;
        if (std::strcmp(valueName, "lastPort") == 0)
            ports.SetValue("lastModel", kvPlatform::kRegistryDword, &portKind, sizeof portKind);
        else if (std::strcmp(valueName, "defaultPort") == 0)
            ports.SetValue("defaultModel", kvPlatform::kRegistryDword, &portKind, sizeof portKind);
    } catch (const kvCException &) {
        // A missing key or a failed write ends the store; nothing more is written.
    }
}

} // namespace kv::camera
