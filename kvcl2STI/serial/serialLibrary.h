// The serial camera library: loaded by file name through the kit's module
// loader at the first serial open, freed at detach.
#ifndef KV_CAMERA_SERIAL_LIBRARY_H
#define KV_CAMERA_SERIAL_LIBRARY_H

#include "contract/factoryTable.h"
#include "contract/serialTable.h"

namespace kv::camera {

// The library's table, loading the library first when it is not loaded.
// Null when the library or its table is missing; a library without its table
// is released again.
const SerialBaseApi *loadSerialTable();

// The table of the loaded library, or null.
const SerialBaseApi *serialTable();

// The library's factory table, loading the library first when it is not
// loaded. Null when the library or its table is missing (the library stays
// loaded until detach).
const FactoryApi *loadFactoryTable();

// Releases the library when it is loaded and forgets its tables.
void unloadSerialLibrary();

} // namespace kv::camera

#endif
