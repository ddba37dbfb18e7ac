// The five entry points of the JF1 engine module over the engine core.
#include "JF1/jf1Stages.h"
#include "core/engineEntries.h"

KV_CORE_ENGINE_ENTRIES(JF1, kv::img::jf1::jf1Stages())
