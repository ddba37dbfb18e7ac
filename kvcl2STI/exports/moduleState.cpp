/*
 * Keeps the module-wide state in storage that outlasts the runtime's clean-up, and sets its start
 * and end. Attach first tears down what an earlier attach left, then resets the fields, loads the
 * still-image service and merges the settings; detach does the same tear-down. Both hold the
 * connection lock for Change throughout, stop the listener first and release the still-image
 * context before unloading its library.
 */
#include "exports/moduleState.h"

#include "exports/connectionLock.h"
#include "exports/eventListener.h"
#include "exports/stiContext.h"
#include "platform/kvLasting.h"
#include "serial/serialLibrary.h"
#include "settings/cameraRegistry.h"

namespace kv::camera {

namespace {

constexpr const char kStillImageLibraryFile[] = "Sti.dll";

kvPlatform::Lasting<ModuleState> lasting;
ModuleState &state = lasting.value;

} // namespace

ModuleState &moduleState() { return state; }

void processAttach() {
    const ConnectionHold hold(ConnectionAccess::Change);
    stopListener();
    (void)releaseStiContext();
    unloadSerialLibrary();
    kvPlatform::moduleUnload(state.stillImageLibrary);
    state.portKind = PortKind::None;
    state.hostCallback = nullptr;
    state.hostUser = 0;
    state.remoteApiFlags = 0;
    state.closedFlag = 1;
    state.connectionHandle = kConnectionHandle;
    state.modelName[0] = '\0';
    state.readChunk = kDefaultChunk;
    state.writeChunk = kDefaultChunk;
    state.moduleMutex.reset();
    state.settingsWindow = 0;
    state.notificationMessage = 0;
    // A missing service leaves it unloaded: still-image ports then fail at open.
    state.stillImageLibrary = kvPlatform::moduleLoad(
        kStillImageLibraryFile, reinterpret_cast<const void *>(&processAttach));
    // What the installation put in the machine's settings and the user lacks.
    (void)mergeRegistryBranch(kSettingsBranch);
}

void processDetach() {
    const ConnectionHold hold(ConnectionAccess::Change);
    stopListener();
    (void)releaseStiContext();
    unloadSerialLibrary();
    kvPlatform::moduleUnload(state.stillImageLibrary);
    // A later attach unloads this handle again before loading, so a stale one must not stay
    // behind.
    state.stillImageLibrary = nullptr;
    state.moduleMutex.reset();
}

} // namespace kv::camera
