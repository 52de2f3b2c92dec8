// LoadTypeLib and the objects of a loaded library: one ITypeLib and, for each view of a type (the
// type itself, the interface view of a dual interface, each type known only by reference), one
// ITypeInfo2. The library is immutable once loaded; the type information objects live inside it
// and count their references on it, so the library stays while any of them is held.
#include "platform/posix/type_library.h"
#include "platform/posix/file_names.h"
#include "platform/posix/last_error.h"
#include "platform/posix/module_loading.h"
#include "platform/posix/module_resources.h"
#include "platform/posix/test_controls.h"
#include "platform/posix/text.h"
#include "platform/posix/type_library_description.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

namespace posix_platform {

namespace {

// One counter for Allocate, NewInfo and GetFuncDesc, so it fails whichever library, type
// information, attribute or function description allocation comes next.
FaultCounter allocationFaults;
// Not atomic: each ITypeInfo call and GetTypeInfoOfGuid read it unsynchronized, which is why it
// must be set while no other thread calls.
TypeInformationFaults faults = kNoTypeInformationFaults;
// Raised only when NewLibrary succeeds and lowered in ~Library, so a library that fails to load
// still balances when its Release runs the destructor.
std::atomic<long> librariesAlive{0};

// Each named counter is bumped by its own method; total is bumped by every ITypeInfo method except
// QueryInterface, AddRef and Release, so total is never below the sum of the others.
struct CallCounters {
    std::atomic<long> getTypeAttr{0};
    std::atomic<long> getFuncDesc{0};
    std::atomic<long> getDocumentation{0};
    std::atomic<long> getIDsOfNames{0};
    std::atomic<long> invoke{0};
    std::atomic<long> total{0};
};
CallCounters calls;

// A null counter bumps only total, which is how the methods without a counter of their own are
// still counted.
void Count(std::atomic<long>* counter) {
    if (counter != nullptr) {
        counter->fetch_add(1, std::memory_order_relaxed);
    }
    calls.total.fetch_add(1, std::memory_order_relaxed);
}

// T() value-initializes, so every field the caller leaves unset is zero. The fault is consulted
// before new runs.
template <typename T> T* Allocate() {
    if (allocationFaults.ShouldFail()) {
        return nullptr;
    }
    return new (std::nothrow) T();
}

// A text handed out through an out pointer; null when it cannot be allocated.
BSTR AllocateText(const std::u16string& text) {
    return SysAllocStringLen(text.data(), UINT(text.size()));
}

// Declared first because TypeInformation keeps a Library pointer and forwards its reference
// counting to it.
class Library;
class TypeInformation;
struct InfoSource;
TypeInformation* NewInfo(Library* library, UINT index, InfoSource source);

// What one ITypeInfo object shows: a view of a described type, or a type known by reference only.
struct InfoSource {
    const TypeDescription* type; // null for a type known only by reference
    const TypeView* view;        // null for a type known only by reference
    // Set only for a type known by reference; its guid and name are all such a type can report.
    const ImplementedType* reference;
};

// Keeps no count of its own. AddRef and Release go to the library, and the library deletes every
// TypeInformation in its destructor, so each one lives as long as its library. source_ points into
// the library's description.
class TypeInformation final : public ITypeInfo2 {
public:
    // index is the described type's position, or UINT(-1) for a type known only by reference;
    // GetContainingTypeLib reports it as given.
    TypeInformation(Library* library, UINT index, InfoSource source)
        : library_(library), index_(index), source_(source) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** attributes) override;
    // No binding interface is offered; the out pointer is cleared when given.
    HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp** comp) override {
        Count(nullptr);
        if (comp != nullptr) {
            *comp = nullptr;
        }
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT index, FUNCDESC** description) override;
    // No view has variables, so every index is not found. A null out pointer gives E_INVALIDARG
    // instead.
    HRESULT STDMETHODCALLTYPE GetVarDesc(UINT, VARDESC** description) override {
        Count(nullptr);
        if (description != nullptr) {
            *description = nullptr;
        }
        return description == nullptr ? E_INVALIDARG : TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE GetNames(MEMBERID member, BSTR* names, UINT maxNames, UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT index, HREFTYPE* reference) override;
    HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT index, INT* flags) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(PVOID instance, MEMBERID member, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override;
    HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID member, BSTR* name, BSTR* documentation,
                                               DWORD* helpContext, BSTR* helpFile) override;
    HRESULT STDMETHODCALLTYPE GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override {
        Count(nullptr);
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE reference, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE AddressOfMember(MEMBERID, INVOKEKIND, PVOID* address) override {
        Count(nullptr);
        if (address != nullptr) {
            *address = nullptr;
        }
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, PVOID* object) override {
        Count(nullptr);
        if (object != nullptr) {
            *object = nullptr;
        }
        return E_NOTIMPL;
    }
    // Succeeds with no text.
    HRESULT STDMETHODCALLTYPE GetMops(MEMBERID, BSTR* mops) override {
        Count(nullptr);
        if (mops != nullptr) {
            *mops = nullptr;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetContainingTypeLib(ITypeLib** library, UINT* index) override;
    // The delete matches the new in Allocate that GetTypeAttr used.
    void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR* attributes) override {
        Count(nullptr);
        delete attributes;
    }
    void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC* description) override;
    // GetVarDesc never hands out a description, so nothing is freed.
    void STDMETHODCALLTYPE ReleaseVarDesc(VARDESC*) override { Count(nullptr); }

    HRESULT STDMETHODCALLTYPE GetTypeKind(TYPEKIND* kind) override;
    HRESULT STDMETHODCALLTYPE GetTypeFlags(ULONG* flags) override;
    HRESULT STDMETHODCALLTYPE GetFuncIndexOfMemId(MEMBERID member, INVOKEKIND kind, UINT* index) override;
    HRESULT STDMETHODCALLTYPE GetVarIndexOfMemId(MEMBERID, UINT*) override {
        Count(nullptr);
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE GetCustData(REFGUID, VARIANT*) override { return NoCustomData(); }
    HRESULT STDMETHODCALLTYPE GetFuncCustData(UINT, REFGUID, VARIANT*) override { return NoCustomData(); }
    HRESULT STDMETHODCALLTYPE GetParamCustData(UINT, UINT, REFGUID, VARIANT*) override {
        return NoCustomData();
    }
    HRESULT STDMETHODCALLTYPE GetVarCustData(UINT, REFGUID, VARIANT*) override { return NoCustomData(); }
    HRESULT STDMETHODCALLTYPE GetImplTypeCustData(UINT, REFGUID, VARIANT*) override { return NoCustomData(); }
    // Succeeds with nothing: no help string, context 0 and no help library.
    HRESULT STDMETHODCALLTYPE GetDocumentation2(MEMBERID, LCID, BSTR* helpString, DWORD* context,
                                                BSTR* helpDll) override {
        Count(nullptr);
        if (helpString != nullptr) {
            *helpString = nullptr;
        }
        if (context != nullptr) {
            *context = 0;
        }
        if (helpDll != nullptr) {
            *helpDll = nullptr;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAllCustData(CUSTDATA*) override { return NoCustomData(); }
    HRESULT STDMETHODCALLTYPE GetAllFuncCustData(UINT, CUSTDATA*) override { return NoCustomData(); }
    HRESULT STDMETHODCALLTYPE GetAllParamCustData(UINT, UINT, CUSTDATA*) override { return NoCustomData(); }
    HRESULT STDMETHODCALLTYPE GetAllVarCustData(UINT, CUSTDATA*) override { return NoCustomData(); }
    HRESULT STDMETHODCALLTYPE GetAllImplTypeCustData(UINT, CUSTDATA*) override { return NoCustomData(); }

private:
    // Counts the call, so custom data requests show up in total.
    static HRESULT NoCustomData() {
        Count(nullptr);
        return E_NOTIMPL;
    }
    // Null for a type known only by reference; callers treat that as having no functions.
    const std::vector<FunctionDescription>* Functions() const {
        return source_.view == nullptr ? nullptr : &source_.view->functions;
    }
    // The index of the function with that member id, or -1.
    int FunctionIndex(MEMBERID member) const;

    // Holds no reference; see the class comment.
    Library* library_;
    UINT index_;
    InfoSource source_;
};

// Starts with the one reference that LoadTypeLibraryFromText hands out. Build lays out every
// TypeInformation before any of them can be reached.
class Library final : public ITypeLib {
public:
    // Runs once, after description is filled and before anything is handed out. On failure infos
    // is left partly filled, with a null last entry.
    HRESULT Build();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_ITypeLib)) {
            return E_NOINTERFACE;
        }
        AddRef();
        *object = static_cast<ITypeLib*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(references_.fetch_add(1) + 1); }
    // The last Release, whether called on the library or on any of its type information objects,
    // deletes the library and all of them.
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG count = references_.fetch_sub(1) - 1;
        if (count == 0) {
            delete this;
        }
        return ULONG(count);
    }

    // Counts described types only; interface views and types known by reference are reached only
    // through references.
    UINT STDMETHODCALLTYPE GetTypeInfoCount() override { return UINT(description.types.size()); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, ITypeInfo** info) override {
        if (info == nullptr) {
            return E_INVALIDARG;
        }
        *info = nullptr;
        if (index >= description.types.size()) {
            return TYPE_E_ELEMENTNOTFOUND;
        }
        // Described types occupy the first positions of infos, so index i gives the type's own
        // view.
        return Hand(index, info);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoType(UINT index, TYPEKIND* kind) override {
        if (kind == nullptr) {
            return E_INVALIDARG;
        }
        if (index >= description.types.size()) {
            return TYPE_E_ELEMENTNOTFOUND;
        }
        *kind = description.types[index].view.kind;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoOfGuid(REFGUID id, ITypeInfo** info) override {
        if (info == nullptr) {
            return E_INVALIDARG;
        }
        *info = nullptr;
        // The fault comes before the search, so even a known guid fails with it.
        if (faults.typeInfoOfGuid != S_OK) {
            return faults.typeInfoOfGuid;
        }
        // The first type with the guid wins.
        for (size_t i = 0; i < description.types.size(); ++i) {
            if (IsEqualGUID(description.types[i].guid, id)) {
                return Hand(UINT(i), info);
            }
        }
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE GetLibAttr(TLIBATTR** attributes) override {
        if (attributes == nullptr) {
            return E_INVALIDARG;
        }
        *attributes = Allocate<TLIBATTR>();
        if (*attributes == nullptr) {
            return E_OUTOFMEMORY;
        }
        (*attributes)->guid = description.guid;
        (*attributes)->lcid = description.lcid;
        (*attributes)->syskind = description.system;
        (*attributes)->wMajorVerNum = description.majorVersion;
        (*attributes)->wMinorVerNum = description.minorVersion;
        // Read from a file, so it has a disk image, as the platform reports for a loaded library.
        (*attributes)->wLibFlags = WORD(description.flags | LIBFLAG_FHASDISKIMAGE);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp** comp) override {
        if (comp != nullptr) {
            *comp = nullptr;
        }
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDocumentation(INT index, BSTR* name, BSTR* documentation, DWORD* helpContext,
                                               BSTR* helpFile) override {
        // -1 asks for the library itself. With 3 types, index 3 or -2 is not found.
        if (index < -1 || (index >= 0 && size_t(index) >= description.types.size())) {
            return TYPE_E_ELEMENTNOTFOUND;
        }
        if (index >= 0) {
            // Goes through the type's own ITypeInfo with MEMBERID_NIL, so the call is counted as a
            // GetDocumentation call there.
            return infos[size_t(index)]->GetDocumentation(MEMBERID_NIL, name, documentation, helpContext,
                                                          helpFile);
        }
        return Document(description.name, description.documentation, description.hasDocumentation, name,
                        documentation, helpContext, helpFile);
    }
    // Name lookups are not offered; found is reported as 0 or FALSE.
    HRESULT STDMETHODCALLTYPE IsName(LPOLESTR, ULONG, BOOL* found) override {
        if (found != nullptr) {
            *found = FALSE;
        }
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE FindName(LPOLESTR, ULONG, ITypeInfo**, MEMBERID*, USHORT* found) override {
        if (found != nullptr) {
            *found = 0;
        }
        return E_NOTIMPL;
    }
    // The delete matches the new in Allocate used by GetLibAttr.
    void STDMETHODCALLTYPE ReleaseTLibAttr(TLIBATTR* attributes) override { delete attributes; }

    // Name, documentation (absent when the description has none), no help context or file; each
    // out pointer may be null. E_OUTOFMEMORY frees what was handed out already.
    static HRESULT Document(const std::u16string& nameText, const std::u16string& documentationText,
                            bool hasDocumentation, BSTR* name, BSTR* documentation, DWORD* helpContext,
                            BSTR* helpFile);

    // The reference that stands for an implemented type: its description in this library, or its
    // entry among the types known by reference.
    HREFTYPE ReferenceOf(const TypeView& view, size_t index) const;
    // The type's index is its position in description.types, so type must be an element of this
    // library's description and have an interface view.
    HREFTYPE InterfaceViewOf(const TypeDescription& type) const;
    // Hands out the object at reference index with one more reference.
    HRESULT Hand(UINT index, ITypeInfo** info) {
        // Bounds-checks against the whole of infos, so a reference from GetRefTypeOfImplType can
        // reach interface views and types known by reference. HREFTYPE(-1) or any index past the
        // end gives TYPE_E_ELEMENTNOTFOUND.
        if (index >= infos.size()) {
            return TYPE_E_ELEMENTNOTFOUND;
        }
        infos[index]->AddRef();
        *info = infos[index];
        return S_OK;
    }
    // Public so that LoadTypeLibraryFromText can fill it and TypeInformation can read it. It must
    // not change after Build, because InfoSource and references point into it.
    LibraryDescription description;

    // Deletes each object directly rather than through Release, whose count is the library's. A
    // null entry left by a failed Build is ignored by delete.
    ~Library() {
        for (TypeInformation* info : infos) {
            delete info;
        }
        librariesAlive.fetch_sub(1, std::memory_order_relaxed);
    }

private:
    // 1 at creation, shared by the library and all its type information objects.
    std::atomic<LONG> references_{1};
    // The described types in order, then the interface views, then the types known by reference.
    std::vector<TypeInformation*> infos;
    // 0 can never name an interface view, since views come after every described type. For
    // example, with 2 types where the second is dual, infos holds type0, type1 and the view of
    // type1, and interfaceViews is 0 and 2.
    std::vector<size_t> interfaceViews; // per described type: its view's index, or 0
    // One entry per visited view, its references in the order of that view's implemented types.
    std::vector<std::pair<const TypeView*, std::vector<HREFTYPE>>> references;
};

// Shares the allocation fault counter with Allocate.
TypeInformation* NewInfo(Library* library, UINT index, InfoSource source) {
    if (allocationFaults.ShouldFail()) {
        return nullptr;
    }
    return new (std::nothrow) TypeInformation(library, index, source);
}

// The live count is raised only for a library that exists, matching the decrement in ~Library.
Library* NewLibrary() {
    Library* library = Allocate<Library>();
    if (library != nullptr) {
        librariesAlive.fetch_add(1, std::memory_order_relaxed);
    }
    return library;
}

HRESULT Library::Document(const std::u16string& nameText, const std::u16string& documentationText,
                          bool hasDocumentation, BSTR* name, BSTR* documentation, DWORD* helpContext,
                          BSTR* helpFile) {
    // Both copies are made before any out pointer is written, so a failure leaves the caller's
    // pointers untouched and frees the name already copied.
    BSTR nameCopy = nullptr;
    BSTR documentationCopy = nullptr;
    if (name != nullptr && (nameCopy = AllocateText(nameText)) == nullptr) {
        return E_OUTOFMEMORY;
    }
    // Nothing is allocated when the description has no documentation.
    if (documentation != nullptr && hasDocumentation &&
        (documentationCopy = AllocateText(documentationText)) == nullptr) {
        SysFreeString(nameCopy);
        return E_OUTOFMEMORY;
    }
    if (name != nullptr) {
        *name = nameCopy;
    }
    // Without documentation, the caller gets null here.
    if (documentation != nullptr) {
        *documentation = documentationCopy;
    }
    if (helpContext != nullptr) {
        *helpContext = 0;
    }
    if (helpFile != nullptr) {
        *helpFile = nullptr;
    }
    return S_OK;
}

HRESULT Library::Build() {
    const size_t typeCount = description.types.size();
    for (size_t i = 0; i < typeCount; ++i) {
        const TypeDescription& type = description.types[i];
        // On failure the null entry stays at the back, where the destructor's delete ignores it.
        infos.push_back(nullptr);
        infos.back() = NewInfo(this, UINT(i), InfoSource{&type, &type.view, nullptr});
        if (infos.back() == nullptr) {
            return E_OUTOFMEMORY;
        }
    }
    // 0 marks a type without an interface view.
    interfaceViews.assign(typeCount, 0);
    for (size_t i = 0; i < typeCount; ++i) {
        const TypeDescription& type = description.types[i];
        if (type.hasInterfaceView) {
            // Records the index the view is about to take in infos.
            interfaceViews[i] = infos.size();
            infos.push_back(NewInfo(this, UINT(i), InfoSource{&type, &type.interfaceView, nullptr}));
            if (infos.back() == nullptr) {
                return E_OUTOFMEMORY;
            }
        }
    }
    // Each implemented type refers to its description when the library has one, else to an entry of
    // its own.
    for (size_t i = 0; i < typeCount; ++i) {
        const TypeDescription& type = description.types[i];
        // The own view first, then the interface view of a dual type, so references lists the
        // views in that order.
        for (const TypeView* view : {&type.view, &type.interfaceView}) {
            if (view == &type.interfaceView && !type.hasInterfaceView) {
                continue;
            }
            std::vector<HREFTYPE> targets;
            for (const ImplementedType& implemented : view->implemented) {
                // infos.size() marks "not found" and is also the index the new entry gets below.
                // For example, with 3 entries and a foreign guid, target is 3 and the new object
                // lands at 3.
                size_t target = infos.size();
                // The first described type with the guid wins.
                for (size_t k = 0; k < typeCount; ++k) {
                    if (IsEqualGUID(description.types[k].guid, implemented.guid)) {
                        target = k;
                        break;
                    }
                }
                if (target == infos.size()) {
                    // Each occurrence gets its own entry: two views implementing the same foreign
                    // guid yield two objects.
                    infos.push_back(NewInfo(this, UINT(-1), InfoSource{nullptr, nullptr, &implemented}));
                    if (infos.back() == nullptr) {
                        return E_OUTOFMEMORY;
                    }
                }
                targets.push_back(HREFTYPE(target));
            }
            references.emplace_back(view, std::move(targets));
        }
    }
    return S_OK;
}

// Does not check index; callers compare it with the view's implemented count first. A view missing
// from references gives -1, which Hand turns into TYPE_E_ELEMENTNOTFOUND.
HREFTYPE Library::ReferenceOf(const TypeView& view, size_t index) const {
    for (const auto& entry : references) {
        if (entry.first == &view) {
            return entry.second[index];
        }
    }
    return HREFTYPE(-1);
}

HREFTYPE Library::InterfaceViewOf(const TypeDescription& type) const {
    return HREFTYPE(interfaceViews[size_t(&type - description.types.data())]);
}

HRESULT TypeInformation::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    // Only ITypeInfo2 is refused under this fault; ITypeInfo and IUnknown still succeed, with the
    // same pointer.
    if (IsEqualGUID(iid, IID_ITypeInfo2) && faults.refuseTypeInfo2) {
        return E_NOINTERFACE;
    }
    if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_ITypeInfo) &&
        !IsEqualGUID(iid, IID_ITypeInfo2)) {
        return E_NOINTERFACE;
    }
    AddRef();
    *object = static_cast<ITypeInfo2*>(this);
    return S_OK;
}

// The count returned is the library's, shared by all of its objects.
ULONG TypeInformation::AddRef() {
    return library_->AddRef();
}

ULONG TypeInformation::Release() {
    return library_->Release();
}

HRESULT TypeInformation::GetTypeAttr(TYPEATTR** attributes) {
    // Counted before the arguments are checked, so failing calls are counted too.
    Count(&calls.getTypeAttr);
    if (attributes == nullptr) {
        return E_INVALIDARG;
    }
    *attributes = nullptr;
    if (faults.typeAttr != S_OK) {
        return faults.typeAttr;
    }
    TYPEATTR* a = Allocate<TYPEATTR>();
    if (a == nullptr) {
        return E_OUTOFMEMORY;
    }
    a->memidConstructor = MEMBERID_NIL;
    a->memidDestructor = MEMBERID_NIL;
    // Every type reports an instance size and alignment of 4.
    a->cbSizeInstance = 4;
    a->cbAlignment = 4;
    // A type known by reference reports only its guid and the interface kind; its counts and lcid
    // stay 0.
    if (source_.view == nullptr) {
        a->guid = source_.reference->guid;
        a->typekind = TKIND_INTERFACE;
    } else {
        a->guid = source_.type->guid;
        a->lcid = library_->description.lcid;
        a->typekind = source_.view->kind;
        a->cFuncs = WORD(source_.view->functions.size());
        a->cImplTypes = WORD(source_.view->implemented.size());
        a->cbSizeVft = source_.view->vtableSize;
        a->wTypeFlags = source_.view->flags;
    }
    *attributes = a;
    return S_OK;
}

HRESULT TypeInformation::GetFuncDesc(UINT index, FUNCDESC** description) {
    Count(&calls.getFuncDesc);
    if (description == nullptr) {
        return E_INVALIDARG;
    }
    *description = nullptr;
    const auto* functions = Functions();
    if (functions == nullptr || index >= functions->size()) {
        return TYPE_E_ELEMENTNOTFOUND;
    }
    // Checked after the bounds check, so an index out of range is still not found.
    if (faults.funcDescIndex == int(index)) {
        return faults.funcDesc;
    }
    const FunctionDescription& function = (*functions)[index];
    // One block for the description, its parameters and every type chain, freed at once.
    size_t chainUnits = function.returns.size();
    for (const ParameterDescription& parameter : function.parameters) {
        chainUnits += parameter.type.size();
    }
    // The fault is consulted before the block is allocated, so a failed call allocates nothing.
    if (allocationFaults.ShouldFail()) {
        return E_OUTOFMEMORY;
    }
    // For example, a function returning a chain of VT_PTR and VT_I4 with one VT_BSTR parameter has
    // 3 chain units. The first element of each chain sits inside FUNCDESC or ELEMDESC, so only the
    // return's VT_I4 uses the pool.
    const size_t bytes =
        sizeof(FUNCDESC) + sizeof(ELEMDESC) * function.parameters.size() + sizeof(TYPEDESC) * chainUnits;
    auto* block = static_cast<unsigned char*>(::operator new(bytes, std::nothrow));
    if (block == nullptr) {
        return E_OUTOFMEMORY;
    }
    // Zeroing leaves every unset field 0, including the vt of an empty chain.
    std::memset(block, 0, bytes);
    auto* result = reinterpret_cast<FUNCDESC*>(block);
    auto* parameters = reinterpret_cast<ELEMDESC*>(block + sizeof(FUNCDESC));
    auto* chains =
        reinterpret_cast<TYPEDESC*>(block + sizeof(FUNCDESC) + sizeof(ELEMDESC) * function.parameters.size());
    // Links a chain: the first element sits in place, the ones it points to come from the pool.
    auto link = [&chains](const std::vector<VARTYPE>& chain, TYPEDESC* first) {
        TYPEDESC* current = first;
        for (size_t i = 0; i < chain.size(); ++i) {
            current->vt = chain[i];
            if (chain[i] == VT_USERDEFINED) {
                // Types of the standard library that the description does not carry.
                current->hreftype = HREFTYPE(-1);
            }
            if (i + 1 < chain.size()) {
                // chains is captured by reference and advances across every call of link, so the
                // pool fills in call order: the return chain, then the parameters.
                current->lptdesc = chains++;
                current = current->lptdesc;
            }
        }
    };
    result->memid = function.memid;
    result->funckind = function.kind;
    result->invkind = function.invokeKind;
    result->callconv = function.callingConvention;
    result->cParams = SHORT(function.parameters.size());
    result->oVft = function.vtableOffset;
    result->wFuncFlags = function.flags;
    // No parameters gives null rather than a pointer into the pool.
    result->lprgelemdescParam = function.parameters.empty() ? nullptr : parameters;
    link(function.returns, &result->elemdescFunc.tdesc);
    for (size_t i = 0; i < function.parameters.size(); ++i) {
        link(function.parameters[i].type, &parameters[i].tdesc);
        parameters[i].paramdesc.wParamFlags = function.parameters[i].flags;
    }
    *description = result;
    return S_OK;
}

void TypeInformation::ReleaseFuncDesc(FUNCDESC* description) {
    Count(nullptr);
    ::operator delete(description);
}

// The first function with that member id; -1 also for a type known only by reference.
int TypeInformation::FunctionIndex(MEMBERID member) const {
    const auto* functions = Functions();
    if (functions != nullptr) {
        for (size_t i = 0; i < functions->size(); ++i) {
            if ((*functions)[i].memid == member) {
                return int(i);
            }
        }
    }
    return -1;
}

HRESULT TypeInformation::GetNames(MEMBERID member, BSTR* names, UINT maxNames, UINT* count) {
    Count(nullptr);
    if (names == nullptr || count == nullptr) {
        return E_INVALIDARG;
    }
    *count = 0;
    const int index = FunctionIndex(member);
    if (index < 0) {
        return TYPE_E_ELEMENTNOTFOUND;
    }
    const FunctionDescription& function = (*Functions())[size_t(index)];
    UINT n = 0;
    // Slot 0 takes the function's name and slot i takes parameter i - 1, up to maxNames. For
    // example, a function with 2 parameters and maxNames 2 gives its name and its first
    // parameter's name, and a count of 2.
    for (size_t i = 0; n < maxNames && i <= function.parameters.size(); ++i) {
        names[n] = AllocateText(i == 0 ? function.name : function.parameters[i - 1].name);
        if (names[n] == nullptr) {
            // Frees every name already copied, so a failure hands out nothing and leaves the count
            // at 0.
            while (n > 0) {
                SysFreeString(names[--n]);
            }
            return E_OUTOFMEMORY;
        }
        ++n;
    }
    *count = n;
    return S_OK;
}

HRESULT TypeInformation::GetRefTypeOfImplType(UINT index, HREFTYPE* reference) {
    Count(nullptr);
    if (reference == nullptr) {
        return E_INVALIDARG;
    }
    // A type known by reference implements nothing.
    if (source_.view == nullptr) {
        return TYPE_E_ELEMENTNOTFOUND;
    }
    // -1 on a dispatch view stands for the interface view of a dual interface.
    if (index == UINT(-1) && source_.view == &source_.type->view && source_.type->hasInterfaceView) {
        *reference = library_->InterfaceViewOf(*source_.type);
        return S_OK;
    }
    if (index >= source_.view->implemented.size()) {
        return TYPE_E_ELEMENTNOTFOUND;
    }
    *reference = library_->ReferenceOf(*source_.view, index);
    return S_OK;
}

HRESULT TypeInformation::GetImplTypeFlags(UINT index, INT* flags) {
    Count(nullptr);
    if (flags == nullptr) {
        return E_INVALIDARG;
    }
    if (source_.view == nullptr || index >= source_.view->implemented.size()) {
        return TYPE_E_ELEMENTNOTFOUND;
    }
    *flags = source_.view->implemented[index].flags;
    return S_OK;
}

HRESULT TypeInformation::GetRefTypeInfo(HREFTYPE reference, ITypeInfo** info) {
    Count(nullptr);
    if (info == nullptr) {
        return E_INVALIDARG;
    }
    *info = nullptr;
    // The reference is an index into infos, so HREFTYPE(-1) from a user-defined type in a function
    // description is not found.
    return library_->Hand(UINT(reference), info);
}

// Names compare without regard to case. The first name is a function's; the others are its
// parameters'. Every id slot is written: MEMBERID_NIL for a name that is not found.
HRESULT TypeInformation::GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) {
    Count(&calls.getIDsOfNames);
    if (names == nullptr || ids == nullptr || count == 0) {
        return E_INVALIDARG;
    }
    for (UINT i = 0; i < count; ++i) {
        // Every slot is filled first, so slots left unmatched below stay MEMBERID_NIL.
        ids[i] = MEMBERID_NIL;
    }
    const auto* functions = Functions();
    const FunctionDescription* function = nullptr;
    // The first function whose name matches wins; a null first name matches none.
    for (size_t i = 0; functions != nullptr && i < functions->size() && function == nullptr; ++i) {
        if (names[0] != nullptr && lstrcmpiW(names[0], (*functions)[i].name.c_str()) == 0) {
            function = &(*functions)[i];
        }
    }
    if (function == nullptr) {
        return DISP_E_UNKNOWNNAME;
    }
    ids[0] = function->memid;
    HRESULT status = S_OK;
    for (UINT n = 1; n < count; ++n) {
        // Ids of parameters are their zero-based positions. The loop does not stop at a match, so
        // when two parameters share a name ignoring case, the later position is kept.
        for (size_t p = 0; p < function->parameters.size() && names[n] != nullptr; ++p) {
            if (lstrcmpiW(names[n], function->parameters[p].name.c_str()) == 0) {
                ids[n] = MEMBERID(p);
            }
        }
        // The other names are still resolved. For example, "Open", "path" and "bogus" against
        // Open(path) give the member id, 0 and MEMBERID_NIL with DISP_E_UNKNOWNNAME.
        if (ids[n] == MEMBERID_NIL) {
            status = DISP_E_UNKNOWNNAME;
        }
    }
    return status;
}

HRESULT TypeInformation::Invoke(PVOID, MEMBERID member, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    Count(&calls.invoke);
    // This layer does not call through vtables.
    return FunctionIndex(member) < 0 ? DISP_E_MEMBERNOTFOUND : E_NOTIMPL;
}

HRESULT TypeInformation::GetDocumentation(MEMBERID member, BSTR* name, BSTR* documentation,
                                          DWORD* helpContext, BSTR* helpFile) {
    Count(&calls.getDocumentation);
    // MEMBERID_NIL asks for the type itself rather than a member.
    if (member == MEMBERID_NIL) {
        if (source_.type == nullptr) {
            // A type known only by reference has its name and no documentation.
            return Library::Document(source_.reference->name, std::u16string(), false, name, documentation,
                                     helpContext, helpFile);
        }
        return Library::Document(source_.type->name, source_.type->documentation,
                                 source_.type->hasDocumentation, name, documentation, helpContext, helpFile);
    }
    const int index = FunctionIndex(member);
    if (index < 0) {
        return TYPE_E_ELEMENTNOTFOUND;
    }
    // Functions carry no documentation text, only their names.
    const HRESULT status = Library::Document((*Functions())[size_t(index)].name, std::u16string(), false,
                                             name, documentation, helpContext, helpFile);
    // The fault hands the name out all the same, as a careless library might.
    if (SUCCEEDED(status) && faults.documentationIndex == index) {
        return faults.documentation;
    }
    return status;
}

HRESULT TypeInformation::GetContainingTypeLib(ITypeLib** library, UINT* index) {
    Count(nullptr);
    if (library == nullptr) {
        return E_INVALIDARG;
    }
    // The caller receives a reference of its own on the library and must release it.
    library_->AddRef();
    *library = library_;
    if (index != nullptr) {
        *index = index_;
    }
    return S_OK;
}

HRESULT TypeInformation::GetTypeKind(TYPEKIND* kind) {
    Count(nullptr);
    if (kind == nullptr) {
        return E_INVALIDARG;
    }
    *kind = source_.view == nullptr ? TKIND_INTERFACE : source_.view->kind;
    return S_OK;
}

HRESULT TypeInformation::GetTypeFlags(ULONG* flags) {
    Count(nullptr);
    if (flags == nullptr) {
        return E_INVALIDARG;
    }
    *flags = source_.view == nullptr ? 0 : source_.view->flags;
    return S_OK;
}

HRESULT TypeInformation::GetFuncIndexOfMemId(MEMBERID member, INVOKEKIND kind, UINT* index) {
    Count(nullptr);
    if (index == nullptr) {
        return E_INVALIDARG;
    }
    const int found = FunctionIndex(member);
    // Only the first function with the member id is compared with kind.
    if (found < 0 || (*Functions())[size_t(found)].invokeKind != kind) {
        return TYPE_E_ELEMENTNOTFOUND;
    }
    *index = UINT(found);
    return S_OK;
}

// The whole file, up to one byte more than a description may hold.
bool ReadWholeFile(LPCOLESTR path, std::string* bytes) {
    std::string name;
    // The name is converted to UTF-8 for fopen; a name that cannot be converted fails the read.
    if (!FileNameToUtf8(path, &name)) {
        return false;
    }
    FILE* file = std::fopen(name.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    // Asking for one byte past the limit means a longer file yields kMaxDescriptionBytes + 1 bytes
    // rather than being cut to exactly the limit.
    bytes->resize(kMaxDescriptionBytes + 1);
    const size_t read = std::fread(&(*bytes)[0], 1, bytes->size(), file);
    // The error flag is read before closing. A short read at the end of the file is not a failure.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    bytes->resize(read);
    return !failed;
}

} // namespace

FaultCounter& TypeLibraryAllocationFaults() {
    return allocationFaults;
}

void SetTypeInformationFaults(const TypeInformationFaults& chosen) {
    // A plain copy, with no synchronization against calls that read it.
    faults = chosen;
}

const TypeInformationFaults& CurrentTypeInformationFaults() {
    return faults;
}

TypeInformationCallCounts TypeInformationCalls() {
    // Each counter is read separately, so calls made while reading can make total disagree with
    // the sum.
    return TypeInformationCallCounts{calls.getTypeAttr.load(),      calls.getFuncDesc.load(),
                                     calls.getDocumentation.load(), calls.getIDsOfNames.load(),
                                     calls.invoke.load(),           calls.total.load()};
}

void ResetTypeInformationCalls() {
    for (std::atomic<long>* counter : {&calls.getTypeAttr, &calls.getFuncDesc, &calls.getDocumentation,
                                       &calls.getIDsOfNames, &calls.invoke, &calls.total}) {
        counter->store(0);
    }
}

long TypeLibrariesAlive() {
    return librariesAlive.load();
}

HRESULT LoadTypeLibraryFromText(const char* text, size_t length, ITypeLib** library) {
    *library = nullptr;
    Library* loaded = NewLibrary();
    if (loaded == nullptr) {
        return E_OUTOFMEMORY;
    }
    // The description is filled before Build, because Build points into it.
    if (!ReadLibraryDescription(text, length, &loaded->description, nullptr)) {
        // The only reference is dropped, so the library is deleted here.
        loaded->Release();
        return TYPE_E_CANTLOADLIBRARY;
    }
    const HRESULT status = loaded->Build();
    if (FAILED(status)) {
        // Deletes the library together with every object Build created before it failed.
        loaded->Release();
        return status;
    }
    *library = loaded;
    return S_OK;
}

} // namespace posix_platform

HRESULT LoadTypeLib(LPCOLESTR path, ITypeLib** library) {
    if (library == nullptr) {
        return E_INVALIDARG;
    }
    *library = nullptr;
    if (path == nullptr) {
        return E_INVALIDARG;
    }
    // A module file carries the description as its "TYPELIB" resource 1; a file that is no module
    // (a ".tlb" beside one) holds the description itself.
    HMODULE module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module != nullptr) {
        // Stays TYPE_E_CANTLOADLIBRARY when the module has no such resource or the resource cannot
        // be loaded.
        HRESULT status = TYPE_E_CANTLOADLIBRARY;
        HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), u"TYPELIB");
        HGLOBAL data = resource == nullptr ? nullptr : LoadResource(module, resource);
        if (data != nullptr) {
            status = posix_platform::LoadTypeLibraryFromText(static_cast<const char*>(LockResource(data)),
                                                             SizeofResource(module, resource), library);
        }
        // Released on every path, after the description has been read from the resource.
        FreeLibrary(module);
        return status;
    }
    // The error of the failed LoadLibraryExW, which tells a file that is no module apart from
    // other failures.
    const DWORD error = GetLastError();
    if (error == ERROR_NOT_ENOUGH_MEMORY) {
        return E_OUTOFMEMORY;
    }
    std::string bytes;
    // Only the two "not a module" errors fall back to reading the file as a description; a missing
    // file or any other error cannot load.
    if ((error != ERROR_BAD_EXE_FORMAT && error != ERROR_FILE_INVALID) ||
        !posix_platform::ReadWholeFile(path, &bytes)) {
        return TYPE_E_CANTLOADLIBRARY;
    }
    return posix_platform::LoadTypeLibraryFromText(bytes.data(), bytes.size(), library);
}
