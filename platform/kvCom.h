// The component runtime the still-image service needs on the calling thread:
// initialising and uninitialising it. Here it only counts, so tests can check
// that every initialisation is matched.
#ifndef KV_PLATFORM_COM_H
#define KV_PLATFORM_COM_H

#include <cstdint>

namespace kvPlatform {

// True when the runtime is ready for the thread (always, here).
bool comInitialize();
void comUninitialize();

// Initialisations not yet matched by an uninitialisation, in this module.
int32_t comInitializations();

} // namespace kvPlatform

#endif
