// The class object of RFC3164Decoder, and the functions of the decoder's class table row.
#pragma once

#include "decoder/interface_table.h"
#include "server/heap_pool.h"
#include "server/server_module.h"

#include <cstddef>

// Holds the reference count; gives no body to the IUnknown operations.
class ClassFactoryBase : public IClassFactory {
protected:
    LONG refCount_ = 0;
};

// Creates objects through the class's instance creator and locks the server.
class ClassFactoryCore : public ClassFactoryBase {
public:
    explicit ClassFactoryCore(InstanceCreator instanceCreator) : instanceCreator_(instanceCreator) {}

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

protected:
    InstanceCreator instanceCreator_;
};

// Counts references under its own lock. Only the steps from 1 to 2 and back change the module's
// lockCount: the first reference is the class table's cached one, which alone never keeps the
// library loaded.
class ClassFactory final : public ClassFactoryCore, public PooledObject {
public:
    static const InterfaceEntry Interfaces[];

    explicit ClassFactory(InstanceCreator instanceCreator);
    ~ClassFactory();
    ClassFactory(const ClassFactory&) = delete;
    ClassFactory& operator=(const ClassFactory&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // For tests.
    LONG ReferenceCount() const { return refCount_; }

private:
    CRITICAL_SECTION refLock_;
};

// The decoder row's classObjectCreator: a factory that creates through `instanceCreator`, queried
// for `iid`. E_OUTOFMEMORY, or the query's failure (the factory is gone again).
HRESULT CreateClassFactory(InstanceCreator instanceCreator, REFIID iid, void** object);
// The decoder row's instanceCreator: refuses aggregation, otherwise CreateDecoder.
HRESULT CreateDecoderInstance(IUnknown* outer, REFIID iid, void** object);
// The decoder row's skipTest and categoryListGetter: always takes part, no categories.
const void* ReturnsNull();
// The decoder row's classStartStop.
void NoOpStartStop(BOOL starting);
