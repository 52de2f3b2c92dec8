/*
 * Implements the decoder's class object and the plain functions its class table row points to.
 * CreateClassFactory makes a pooled ClassFactory and hands out its reference through the interface
 * table query. CreateInstance passes the call to the stored creator, which for the decoder is
 * CreateDecoderInstance. Reference counting and LockServer both adjust the current module's
 * lockCount.
 */
#include "server/class_factory.h"
#include "decoder/decoder_object.h"
#include "server/heap_pool.h"

const InterfaceEntry ClassFactory::Interfaces[] = {
    {&IID_IClassFactory, 0, InterfaceKindOffset},
    {nullptr, 0, InterfaceKindEnd},
};

HRESULT ClassFactoryCore::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    // An aggregating caller may ask only for IUnknown. A non-null outer asking for IUnknown still
    // reaches the creator, and the decoder's creator refuses it.
    if (outer != nullptr && !IsEqualGUID(iid, IID_IUnknown)) {
        return CLASS_E_NOAGGREGATION;
    }
    return instanceCreator_(outer, iid, object);
}

HRESULT ClassFactoryCore::LockServer(BOOL lock) {
    if (lock) {
        InterlockedIncrement(&currentModule->lockCount);
    } else {
        InterlockedDecrement(&currentModule->lockCount);
    }
    return S_OK;
}

ClassFactory::ClassFactory(InstanceCreator instanceCreator) : ClassFactoryCore(instanceCreator) {
    InitializeCriticalSection(&refLock_);
}

ClassFactory::~ClassFactory() {
    DeleteCriticalSection(&refLock_);
}

HRESULT ClassFactory::QueryInterface(REFIID iid, void** object) {
    return TableQueryInterface(static_cast<IClassFactory*>(this), Interfaces, iid, object);
}

ULONG ClassFactory::AddRef() {
    EnterCriticalSection(&refLock_);
    const LONG count = InterlockedIncrement(&refCount_);
    // A count of 2 means a reference beyond the cached one exists, which must keep the module
    // loaded.
    if (count == 2) {
        InterlockedIncrement(&currentModule->lockCount);
    }
    LeaveCriticalSection(&refLock_);
    return ULONG(count);
}

ULONG ClassFactory::Release() {
    EnterCriticalSection(&refLock_);
    const LONG count = InterlockedDecrement(&refCount_);
    LeaveCriticalSection(&refLock_);
    // The delete runs outside the lock because the destructor deletes the critical section itself.
    if (count == 0) {
        delete this;
    } else if (count == 1) {
        InterlockedDecrement(&currentModule->lockCount);
    }
    return ULONG(count);
}

HRESULT CreateClassFactory(InstanceCreator instanceCreator, REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    auto* factory = new ClassFactory(instanceCreator);
    if (factory == nullptr) {
        return E_OUTOFMEMORY;
    }
    const HRESULT status = factory->QueryInterface(iid, object);
    if (status != S_OK) {
        // The factory starts at count 0, so when the query fails only a direct delete frees it.
        delete factory; // no reference was handed out
    }
    return status;
}

HRESULT CreateDecoderInstance(IUnknown* outer, REFIID iid, void** object) {
    if (outer != nullptr) {
        return CLASS_E_NOAGGREGATION;
    }
    return CreateDecoder(iid, object);
}

const void* ReturnsNull() {
    return nullptr;
}

void NoOpStartStop(BOOL) {}
