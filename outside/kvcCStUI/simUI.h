/* Test control of the settings window stand-in (kvcCStUI.dll). A test loads
 * the same file the camera library loads, which yields the same instance.
 * Compiles on its own in C and C++.
 *
 * Each ShowCamSetUI call makes a window whose handler logs every message it
 * is sent (with the thread it came on), hands the window to the library's
 * callback, may call the base table's baseGetRemoteAPIVersion to show the
 * table works, and answers the scripted result; the window stays live, or
 * is destroyed before the call returns. The module is never unloaded, so a
 * live window's handler stays callable. */
#ifndef SIM_UI_H
#define SIM_UI_H

#include "kvlTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SimUiMessage {
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
    uint64_t thread; /* the thread it was sent on, as a number */
} SimUiMessage;

/* Back to the first state: result 0, no table call, windows stay live, no
 * calls or messages logged. Windows made before are destroyed. */
KVL_EXPORT void simUiReset(void);
/* What the next calls do: their result, whether they call the table, and
 * whether the window is destroyed before the call returns. */
KVL_EXPORT void simUiScript(uint32_t result, int32_t callTable, int32_t destroyWindow);
/* The number of ShowCamSetUI calls and the values the last one got. */
KVL_EXPORT uint32_t simUiCallCount(void);
KVL_EXPORT void simUiLastCall(uint64_t *value1, uint64_t *value2, const void **table);
/* The result of the last table call (and the word it gave). */
KVL_EXPORT uint32_t simUiTableResult(uint32_t *word);
/* Destroys every window made so far. */
KVL_EXPORT void simUiDestroyWindows(void);
KVL_EXPORT uint32_t simUiMessageCount(void);
/* The message at index; -1 past the end. */
KVL_EXPORT int32_t simUiMessageAt(uint32_t index, SimUiMessage *message);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif
