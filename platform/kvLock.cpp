/*
 * Forwards to one pthread mutex and ignores the results, so enter reports no failure.
 */
#include "platform/kvLock.h"

namespace kvPlatform {

CriticalSection::~CriticalSection() { ::pthread_mutex_destroy(&mutex_); }

void CriticalSection::enter() { ::pthread_mutex_lock(&mutex_); }

void CriticalSection::leave() { ::pthread_mutex_unlock(&mutex_); }

} // namespace kvPlatform
