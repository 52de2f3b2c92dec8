/*
 * Runs the module's start, class-object lookup and shutdown. InitModule must come first: it sets
 * currentModule, which the pool allocator reads, and starts each class before any heap exists.
 * GetClassObject caches one class object per table row; TermModule releases them, runs the pushed
 * callbacks and destroys the heaps last, so pool memory stays usable throughout teardown.
 */
#include "server/server_module.h"
#include "server/heap_pool.h"

ServerModule* currentModule;

HRESULT InitModule(ServerModule* module, ClassEntry* classTable, HINSTANCE instance) {
    currentModule = module;
    module->classTable = classTable;
    module->lockCount = 0;
    module->moduleInstance = instance;
    module->typeLibInstance = instance;
    module->mainHeap = nullptr;
    InitializeCriticalSection(&module->typeInfoLock);
    InitializeCriticalSection(&module->classObjectLock);
    module->ownsHeaps = true;
    module->heapMask = 0;
    module->heapCursor.store(0, std::memory_order_relaxed);
    module->poolHeaps = nullptr;
    module->termCallbacks = nullptr;
    // A null table is accepted: the loop stops at once and no start function runs.
    for (ClassEntry* entry = classTable; entry != nullptr && entry->classId != nullptr; ++entry) {
        entry->classStartStop(TRUE);
    }
    CreateModuleHeaps(module);
    return S_OK;
}

HRESULT TermModule(ServerModule* module) {
    if (module == nullptr) {
        return E_INVALIDARG;
    }
    // Class objects go first, while the pool they live in still exists.
    for (ClassEntry* entry = module->classTable; entry != nullptr && entry->classId != nullptr; ++entry) {
        IUnknown* classObject = entry->cachedClassObject.load(std::memory_order_acquire);
        if (classObject != nullptr) {
            classObject->Release();
        }
        // Cleared for every row, so the row keeps no pointer to a released object.
        entry->cachedClassObject.store(nullptr, std::memory_order_relaxed);
        entry->classStartStop(FALSE);
    }
    DeleteCriticalSection(&module->typeInfoLock);
    DeleteCriticalSection(&module->classObjectLock);
    // Callbacks run before the heaps go: their nodes, and what they free, live in the pool.
    TermCallbackNode* node = module->termCallbacks;
    // Detached before the walk, so the record never points at nodes being freed.
    module->termCallbacks = nullptr;
    while (node != nullptr) {
        node->callback(node->argument);
        // Read before PoolFree releases the node that holds it.
        TermCallbackNode* next = node->next;
        PoolFree(node);
        node = next;
    }
    DestroyModuleHeaps(module);
    return S_OK;
}

HRESULT GetClassObject(ServerModule* module, REFCLSID classId, REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (module == nullptr) {
        return E_INVALIDARG;
    }
    HRESULT status = S_OK;
    ClassEntry* entry = module->classTable;
    if (entry == nullptr) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    // Rows without a class object creator are passed over even when the class id matches, so such
    // a class reads as not available.
    while (entry->classId != nullptr &&
           (entry->classObjectCreator == nullptr || !IsEqualGUID(*entry->classId, classId))) {
        ++entry;
    }
    if (entry->classId == nullptr) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    // Tested outside the lock so that later requests take none, and again inside it so that racing
    // first requests make one class object.
    IUnknown* classObject = entry->cachedClassObject.load(std::memory_order_acquire);
    if (classObject == nullptr) {
        EnterCriticalSection(&module->classObjectLock);
        classObject = entry->cachedClassObject.load(std::memory_order_relaxed);
        if (classObject == nullptr) {
            void* created = nullptr;
            // Always made for IID_IUnknown; the caller's iid is served by QueryInterface below,
            // and the cache keeps the pointer the creator returned.
            status = entry->classObjectCreator(entry->instanceCreator, IID_IUnknown, &created);
            if (SUCCEEDED(status)) {
                classObject = static_cast<IUnknown*>(created);
                entry->cachedClassObject.store(classObject, std::memory_order_release);
            }
        }
        LeaveCriticalSection(&module->classObjectLock);
    }
    if (classObject != nullptr) {
        status = classObject->QueryInterface(iid, object);
    }
    // A success with no interface, whether from QueryInterface or from a creator that produced
    // null, becomes CLASS_E_CLASSNOTAVAILABLE.
    if (*object == nullptr && status == S_OK) {
        status = CLASS_E_CLASSNOTAVAILABLE;
    }
    return status;
}

HRESULT AddTermCallback(ServerModule* module, TermCallback callback, DWORD_PTR argument) {
    auto* node = static_cast<TermCallbackNode*>(PoolAlloc(sizeof(TermCallbackNode)));
    if (node == nullptr) {
        return E_OUTOFMEMORY;
    }
    node->callback = callback;
    node->argument = argument;
    // Pushed at the head, which gives TermModule its newest-first order.
    EnterCriticalSection(&module->typeInfoLock);
    node->next = module->termCallbacks;
    module->termCallbacks = node;
    LeaveCriticalSection(&module->typeInfoLock);
    return S_OK;
}

LONG ReadLockCount(const ServerModule* module) {
    // Exchanging 0 for 0 never changes the count but returns it with a full barrier.
    return InterlockedCompareExchange(const_cast<LONG*>(&module->lockCount), 0, 0);
}
