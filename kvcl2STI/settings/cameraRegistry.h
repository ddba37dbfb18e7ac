// The camera settings under Software\Tavex\Kivra: the machine's settings
// merged into the user's at load, the model keys (model id, model name, the
// launch event that names the model) and the last and default ports. All
// reads and writes after the merge use the user's hive.
#ifndef KV_CAMERA_CAMERA_REGISTRY_H
#define KV_CAMERA_CAMERA_REGISTRY_H

#include "Kvcl2STI.h"

#include <cstddef>
#include <cstdint>

namespace kv::camera {

constexpr const char kSettingsBranch[] = "Software\\Tavex\\Kivra";
constexpr const char kModelBranch[] = "Software\\Tavex\\Kivra\\KVLL";
constexpr const char kPortBranch[] = "Software\\Tavex\\Kivra\\KVL2STI";

// Copies what the user's branch lacks from the machine's: missing keys whole,
// missing values of keys both have. Nothing the user has is overwritten
// (value names compare without regard to case). False when the machine has
// no such branch or copying fails; a key or value that cannot be handled is
// skipped.
bool mergeRegistryBranch(const char *branch);

// The name of the first model key whose "modelID" is the id, cut to
// length - 1 characters. Keys that cannot be opened or lack a model id are
// passed over. Throws kvCDeviceException (0x0900008B) when the model branch
// cannot be opened or no key holds the id.
void findModelKeyById(uint32_t modelId, char *keyName, size_t length);

// Stores a port record under the value name: in the model key of the id, or
// for id 0 in the key of the record's port kind, and then (value names
// "lastPort" and "defaultPort") the port kind as "lastModel" or
// "defaultModel". Keys are opened, never made; any failure ends the store
// silently.
void saveLastPort(const CameraPortRecord &record, const char *valueName, uint32_t modelId);

// Model names are kept in this many bytes with their NUL.
constexpr size_t kModelNameCapacity = 64;

// The "modelName" of the model key of the id (at most 63 characters); false
// when it is missing or empty. Throws kvCDeviceException (0x0900008B) when
// the model branch or the model key cannot be opened or no key holds the id.
bool readModelName(uint32_t modelId, char (&name)[kModelNameCapacity]);

// The model id of the first model key whose "cameraDetectID" is the launch
// event's name (letter case aside); false when none is. Keys that cannot be
// opened or lack either value are passed over. Throws kvCDeviceException
// (0x0900008B) when the model branch cannot be opened.
bool findModelIdByDetectId(const char *eventName, uint32_t *modelId);

} // namespace kv::camera

#endif
