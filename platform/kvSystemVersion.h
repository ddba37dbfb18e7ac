// What the kit asks of the operating system's version: whether it is an older
// system that needs the still-image monitor started by hand. The system here
// is a current one; tests make it an older one through KV_OLDER_SYSTEM, and
// then a program the kit starts is only recorded (in services/started in the
// state folder, one name a line), never run.
#ifndef KV_PLATFORM_SYSTEM_VERSION_H
#define KV_PLATFORM_SYSTEM_VERSION_H

namespace kvPlatform {

constexpr const char kOlderSystemVariable[] = "KV_OLDER_SYSTEM";

// True when KV_OLDER_SYSTEM is set and not empty.
bool isOlderSystem();

// Records the request to start the program of that name, without waiting
// for it; false when it cannot be recorded.
bool startProgram(const char *name);

} // namespace kvPlatform

#endif
