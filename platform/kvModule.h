// Module loading: the one loader through which the kit loads its plug-ins
// and the outside libraries it uses at run time, over dlopen.
//
// A module is named by its plain file name and searched for in this order:
//   1. the host program's folder (hostProgramFolder(), so KV_HOST_PROGRAM or
//      KV_HOST_PROGRAM_DIR moves it for tests; a host program path without a
//      folder leaves this step out);
//   2. the folder of the loaded library that holds the address `asker` (a
//      library passes an address of its own code, so an installed kit finds
//      its plug-ins beside its libraries);
//   3. the dynamic linker's own search for the bare name.
// The first folder that holds a file of that name decides: when that file
// cannot be loaded, the load fails rather than trying a copy further on.
//
// Tests make modules and entry points look missing through a hide list, the
// environment variable KV_HIDE_MODULES, read at every call: entries separated
// by commas (blanks around an entry are ignored); an entry "file" hides the
// module of that file name from moduleLoad, an entry "file:symbol" hides that
// entry point of a module loaded under that file name from moduleSymbol.
#ifndef KV_PLATFORM_MODULE_H
#define KV_PLATFORM_MODULE_H

#include "platform/kvPathBuffer.h"

#include <cstddef>

namespace kvPlatform {

constexpr const char kHideModulesVariable[] = "KV_HIDE_MODULES";

struct Module;
using ModuleHandle = Module *;

// Loads the module of that file name (RTLD_NOW | RTLD_LOCAL). Null when it is
// missing, cannot be loaded (for any reason, memory the dynamic linker could
// not have among them) or is hidden, and for a null or empty name, a name
// longer than a file name can be, or one containing '/': modules are loaded by
// plain file name only, so no path handed in can redirect the load. Release
// with moduleUnload.
ModuleHandle moduleLoad(const char *fileName, const void *asker);

// The address of the module's own exported symbol of that name; null when the
// module does not export it itself (a symbol of a library it depends on does
// not count), when it is hidden, or for a null module or name.
void *moduleSymbol(ModuleHandle module, const char *name);

// The folders moduleLoad searches, each ending in '/', in its order, held in
// place (finding them allocates nothing).
struct ModuleFolders {
    PathBuffer folders[2];
    size_t count = 0;

    const PathBuffer *begin() const { return folders; }
    const PathBuffer *end() const { return folders + count; }
};

// The folders moduleLoad searches for a module asked for from `asker`, in its
// order: the host program's folder, then the asker's library's folder when
// that differs. A folder that cannot be found, or whose path does not fit a
// buffer, is left out.
void moduleSearchFolders(const void *asker, ModuleFolders *folders);

// Releases a module handed out by moduleLoad; null is ignored.
void moduleUnload(ModuleHandle module);

} // namespace kvPlatform

#endif
