// The one per-process module record, its class table and the module operations.
#pragma once

#include "platform/platform.h"

#include <atomic>

// One component category of a class: kind 0 ends a list, 1 means the class implements the category,
// any other value that it requires it.
struct CategoryEntry {
    LONG kind;
    const GUID* category;
};

// Adds (nonzero flag) or removes (zero) the class's registry entries.
typedef HRESULT (*RegistryUpdater)(BOOL registering);
// Makes one object of the class.
typedef HRESULT (*InstanceCreator)(IUnknown* outer, REFIID iid, void** object);
// Makes the class object, which keeps the class's instance creator.
typedef HRESULT (*ClassObjectCreator)(InstanceCreator instanceCreator, REFIID iid, void** object);
// skipTest: a non-null result leaves the class out when all classes are registered.
// categoryListGetter: the class's CategoryEntry list, or null.
// One type for both, so that one function (ReturnsNull) can serve as either.
typedef const void* (*PointerGetter)();
// Called with 1 at InitModule (before any heap exists: it must not allocate) and 0 at TermModule.
typedef void (*ClassStartStop)(BOOL starting);

// One creatable class. A row whose classId is null ends the table.
struct ClassEntry {
    const CLSID* classId;
    RegistryUpdater registryUpdater;
    ClassObjectCreator classObjectCreator; // null: not creatable from outside
    InstanceCreator instanceCreator;
    // The class object, holding one reference from its first successful request until TermModule.
    // Read without a lock on the fast path, so it is atomic.
    std::atomic<IUnknown*> cachedClassObject;
    PointerGetter skipTest;
    PointerGetter categoryListGetter; // points to CategoryEntry rows
    ClassStartStop classStartStop;
};

typedef void (*TermCallback)(DWORD_PTR argument);

// One entry of the list run at TermModule; allocated from the pool.
struct TermCallbackNode {
    TermCallback callback;
    DWORD_PTR argument;
    TermCallbackNode* next;
};

struct ServerModule {
    HINSTANCE moduleInstance;
    HINSTANCE typeLibInstance; // the file of this instance holds the type library
    ClassEntry* classTable;
    // Reasons to stay loaded; changed only by InterlockedIncrement and InterlockedDecrement.
    LONG lockCount;
    HANDLE mainHeap;
    CRITICAL_SECTION typeInfoLock;    // type information loading and every push of a term callback
    CRITICAL_SECTION classObjectLock; // one-time creation of the cached class objects
    bool ownsHeaps;
    DWORD heapMask;    // pool heaps minus one; 0 without a pool
    HANDLE* poolHeaps; // null in single-heap mode
    // Round-robin counter of the pool. Relaxed, never a read-modify-write: two allocations at once
    // may pick the same heap, which is harmless.
    std::atomic<DWORD> heapCursor;
    TermCallbackNode* termCallbacks; // newest first
};

// The module record that code which is not handed one works on; set by InitModule.
extern ServerModule* currentModule;

// Fills the record, runs each class's start function and creates the heaps. Always S_OK.
HRESULT InitModule(ServerModule* module, ClassEntry* classTable, HINSTANCE instance);
// Releases cached class objects, deletes the locks, runs the term callbacks newest first and
// destroys the heaps. E_INVALIDARG without a record.
HRESULT TermModule(ServerModule* module);
// The class object of `classId` for `iid`, made on the first request and cached in the class's row.
// E_POINTER, CLASS_E_CLASSNOTAVAILABLE, the creator's failure or the class object's QueryInterface
// failure; the target of `object` is null after every failure.
HRESULT GetClassObject(ServerModule* module, REFCLSID classId, REFIID iid, void** object);
// Registers a callback to run at TermModule, newest first. S_OK or E_OUTOFMEMORY.
HRESULT AddTermCallback(ServerModule* module, TermCallback callback, DWORD_PTR argument);
// The count of reasons to stay loaded, read atomically.
LONG ReadLockCount(const ServerModule* module);
