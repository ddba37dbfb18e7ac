/* Test control of the port chooser stand-in (PortChooser.tvl). A test loads
 * the same file the camera library loads, which yields the same instance.
 * Compiles on its own in C and C++.
 *
 * The dialog answers from the file portchooser/answer in the state folder:
 * "index N" chooses the Nth description of the list (from 0), "cancel" (or
 * no file) cancels, and any other text is answered as it is. */
#ifndef SIM_PORT_CHOOSER_H
#define SIM_PORT_CHOOSER_H

#include "kvlTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Forgets the calls made. */
KVL_EXPORT void simPortChooserReset(void);
/* The number of dialog calls; the last one's list (all count descriptions
 * with their NULs, at most capacity bytes copied) and count. Answers the
 * list's size in bytes. */
KVL_EXPORT uint32_t simPortChooserCalls(void);
KVL_EXPORT uint32_t simPortChooserLastList(char *buffer, uint32_t capacity, uint32_t *count);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif
