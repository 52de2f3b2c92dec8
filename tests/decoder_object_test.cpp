// The decoder object: layout, the table-driven QueryInterface, one reference count, lockCount,
// the stored parameters and decoding through IMessageDecoder.
#include "decoder/decoder_object.h"
#include "host/module/syslog_message.h"
#include "loaded_module.h"

#include <cstdint>
#include <vector>

namespace {

class Decoder : public LoadedModule {
protected:
    void SetUp() override {
        LoadedModule::SetUp();
        // An ASSERT here ends the test before its body runs; decoder_ stays null on that path, so
        // TearDown skips the Release and only checks the lock count.
        ASSERT_EQ(CreateDecoder(IID_IMessageDecoder, reinterpret_cast<void**>(&decoder_)), S_OK);
    }
    void TearDown() override {
        if (decoder_ != nullptr) {
            // Expecting 0 means each test must balance every AddRef or QueryInterface it makes
            // with a Release, leaving only the fixture's reference. A test that destroys the
            // object itself sets decoder_ to null first.
            EXPECT_EQ(decoder_->Release(), 0u);
        }
        // The lock count is back to zero once the object is gone, so a live object is what held
        // the module's lock.
        EXPECT_EQ(LockCount(), 0);
        LoadedModule::TearDown();
    }

    // The static_cast from the IMessageDecoder base moves the pointer back by MessageDecoderOffset
    // to the object's start, as the layout test checks.
    DecoderObject* Object() const { return static_cast<DecoderObject*>(decoder_); }

    // The returned pointer carries the reference that QueryInterface added, so the caller must
    // Release it. On failure it returns null after recording a test failure.
    template <typename Interface> Interface* Query(IUnknown* through, REFIID iid) {
        void* found = nullptr;
        EXPECT_EQ(through->QueryInterface(iid, &found), S_OK);
        return static_cast<Interface*>(found);
    }

    IMessageDecoder* decoder_ = nullptr;
};

uintptr_t Address(const void* pointer) {
    return reinterpret_cast<uintptr_t>(pointer);
}

TEST_F(Decoder, InterfacePointersSitAtTheTableOffsets) {
    DecoderObject* object = Object();
    // ISupportErrorInfo is the first base, so its pointer equals the object's own address and
    // serves as the origin for the other offsets.
    const uintptr_t primary = Address(static_cast<ISupportErrorInfo*>(object));
    EXPECT_EQ(primary, Address(object));
    EXPECT_EQ(Address(static_cast<IRFC3164Decoder*>(object)) - primary, DecoderObject::AutomationOffset);
    EXPECT_EQ(Address(static_cast<IMessageDecoder*>(object)) - primary, DecoderObject::MessageDecoderOffset);
    // One pointer-sized slot per base before each interface: offsets 8 and 16 on a 64-bit build, 4
    // and 8 on a 32-bit build.
    EXPECT_EQ(DecoderObject::AutomationOffset, sizeof(void*));
    EXPECT_EQ(DecoderObject::MessageDecoderOffset, 2 * sizeof(void*));
}

TEST_F(Decoder, QueriesThroughEveryInterface) {
    DecoderObject* object = Object();
    IUnknown* through[] = {static_cast<ISupportErrorInfo*>(object), static_cast<IRFC3164Decoder*>(object),
                           static_cast<IMessageDecoder*>(object)};
    struct Case {
        const IID* iid;
        const void* expected; // null: E_NOINTERFACE
    };
    // IUnknown and IDispatch both resolve to the IRFC3164Decoder sub-object, so an identity query
    // returns the same pointer whichever interface it is made through.
    const Case cases[] = {
        {&IID_IUnknown, static_cast<IRFC3164Decoder*>(object)},
        {&IID_IDispatch, static_cast<IRFC3164Decoder*>(object)},
        {&IID_IRFC3164Decoder, static_cast<IRFC3164Decoder*>(object)},
        {&IID_ISupportErrorInfo, static_cast<ISupportErrorInfo*>(object)},
        {&IID_IMessageDecoder, static_cast<IMessageDecoder*>(object)},
        {&IID_IClassFactory, nullptr},
        {&IID_ISyslogMessage, nullptr},
    };
    for (IUnknown* source : through) {
        for (const Case& c : cases) {
            // The non-null starting value shows that a refused query writes null into the output
            // rather than leaving it untouched.
            void* found = reinterpret_cast<void*>(1);
            const HRESULT status = source->QueryInterface(*c.iid, &found);
            EXPECT_EQ(status, c.expected != nullptr ? S_OK : E_NOINTERFACE);
            EXPECT_EQ(found, c.expected);
            if (found != nullptr) {
                // The count drops back to 1, not 0, because the fixture's reference is still held.
                EXPECT_EQ(static_cast<IUnknown*>(found)->Release(), 1u);
            }
        }
        // A null output pointer is answered with E_POINTER instead of being written through.
        EXPECT_EQ(source->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    }
}

TEST_F(Decoder, OneCountForAllInterfaces) {
    DecoderObject* object = Object();
    IUnknown* errorInfo = static_cast<ISupportErrorInfo*>(object);
    IUnknown* automation = static_cast<IRFC3164Decoder*>(object);
    IUnknown* messageDecoder = decoder_;
    struct Step {
        IUnknown* through;
        bool addRef;
        ULONG count;
    };
    // Trace: creation leaves the count at 1. AddRefs through three different interfaces give 2, 3
    // and 4. Releases in a different order give 3, 2 and 1. The counts agree only if all
    // interfaces share one counter.
    const Step steps[] = {
        {errorInfo, true, 2},   {automation, true, 3},      {messageDecoder, true, 4},
        {automation, false, 3}, {messageDecoder, false, 2}, {errorInfo, false, 1},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(s.addRef ? s.through->AddRef() : s.through->Release(), s.count);
        // The lock count stays at 1 whatever the reference count is: an object holds one unit of
        // lock for its whole life.
        EXPECT_EQ(LockCount(), 1);
    }
    // The last Release, through another interface than the one created, destroys the object.
    EXPECT_EQ(automation->Release(), 0u);
    // The object is already destroyed, so the pointer is cleared to keep TearDown from releasing
    // it a second time.
    decoder_ = nullptr;
    EXPECT_EQ(LockCount(), 0);
}

TEST_F(Decoder, EachObjectHoldsOneUnitOfLockCount) {
    IUnknown* second = nullptr;
    ASSERT_EQ(CreateDecoder(IID_IUnknown, reinterpret_cast<void**>(&second)), S_OK);
    // The fixture's object and this one hold one unit each.
    EXPECT_EQ(LockCount(), 2);
    EXPECT_EQ(second->Release(), 0u);
    EXPECT_EQ(LockCount(), 1);
}

TEST_F(Decoder, CreationForAnUnofferedInterface) {
    // The sentinel value checks that a failed creation clears the output pointer.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDecoder(IID_IClassFactory, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // The lock count is unchanged after each refused creation, so a failure leaves no extra lock
    // behind.
    EXPECT_EQ(LockCount(), 1);
    EXPECT_EQ(CreateDecoder(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(LockCount(), 1);
}

TEST_F(Decoder, ErrorInfoSupport) {
    auto* errorInfo = Query<ISupportErrorInfo>(decoder_, IID_ISupportErrorInfo);
    // Only the automation interface reports error-info support; every other IID gets S_FALSE.
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_IRFC3164Decoder), S_OK);
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_IMessageDecoder), S_FALSE);
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_IUnknown), S_FALSE);
    errorInfo->Release();
}

// The answers that do not depend on the type library (the automation tests cover the others).
TEST_F(Decoder, DispatchOperationsRefuseMissingArguments) {
    auto* automation = Query<IRFC3164Decoder>(decoder_, IID_IRFC3164Decoder);
    UINT count = 0;
    EXPECT_EQ(automation->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(automation->GetTypeInfoCount(nullptr), E_POINTER);
    EXPECT_EQ(automation->GetTypeInfo(0, 0, nullptr), E_POINTER);
    DISPID id = 0;
    // A null names array with a count of 1 and a null DISPID output are both answered with
    // E_INVALIDARG, not E_POINTER.
    EXPECT_EQ(automation->GetIDsOfNames(IID_IUnknown, nullptr, 1, 0, &id), E_INVALIDARG);
    LPOLESTR names[] = {const_cast<LPOLESTR>(OLESTR("Invoke"))};
    EXPECT_EQ(automation->GetIDsOfNames(IID_IUnknown, names, 1, 0, nullptr), E_INVALIDARG);
    automation->Release();
}

// A null BSTR maps to an empty string. The length comes from SysStringLen, so embedded NULs are
// kept and can be compared.
Utf16String Text(BSTR text) {
    return text == nullptr ? Utf16String() : Utf16String(text, SysStringLen(text));
}

TEST_F(Decoder, SetParametersKeepsOnlyTheLastCall) {
    BSTR first = SysAllocString(OLESTR("alpha"));
    BSTR second = SysAllocString(OLESTR("beta"));
    EXPECT_EQ(decoder_->SetParameters(7, first, second), S_OK);
    // The object keeps copies: the caller's strings stay the caller's.
    SysFreeString(first);
    SysFreeString(second);
    EXPECT_EQ(Object()->StoredInteger(), 7);
    EXPECT_EQ(Text(Object()->FirstStoredString()), OLESTR("alpha"));
    EXPECT_EQ(Text(Object()->SecondStoredString()), OLESTR("beta"));

    // This is a five-character BSTR with a NUL in the middle. The stored copy ends at that NUL, so
    // Text reads the two characters "ab".
    BSTR withNul = SysAllocStringLen(OLESTR("ab\0cd"), 5);
    EXPECT_EQ(decoder_->SetParameters(-3, withNul, nullptr), S_OK);
    SysFreeString(withNul);
    EXPECT_EQ(Object()->StoredInteger(), -3);
    EXPECT_EQ(Text(Object()->FirstStoredString()), OLESTR("ab")); // up to the first NUL
    // A null argument is stored as null, not as an empty BSTR.
    EXPECT_EQ(Object()->SecondStoredString(), nullptr);
}

TEST_F(Decoder, NotifyAndDecode) {
    // Notify answers S_OK both before and after a decode.
    EXPECT_EQ(decoder_->Notify(), S_OK);
    SyslogMessage message(OLESTR("Oct 11 22:14:15 gate01 link down"));
    VARIANT_BOOL handled = VARIANT_FALSE;
    EXPECT_EQ(decoder_->Decode(&message, &handled), S_OK);
    EXPECT_EQ(handled, VARIANT_TRUE);
    // The ASSERT stops the test before the dereferences below if field 3 is missing. The text
    // splits into timestamp (1), host (2) and the rest (3).
    ASSERT_NE(message.FindField(3), nullptr);
    EXPECT_EQ(*message.FindField(1), OLESTR("Oct 11 22:14:15"));
    EXPECT_EQ(*message.FindField(2), OLESTR("gate01"));
    EXPECT_EQ(*message.FindField(3), OLESTR("link down"));
    // The message's count is back to 1, so Decode kept no reference to it.
    EXPECT_EQ(message.References(), 1u);
    EXPECT_EQ(decoder_->Notify(), S_OK);
}

// A host message object whose SetField refuses one field index; it records every call.
struct RefusingMessage : ISyslogMessage {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed counts keep this stack object from ever being deleted through Release.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetRawText(BSTR* text) override {
        *text = SysAllocString(OLESTR("Oct 11 22:14:15 gate01 link down"));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetField(LONG index, BSTR value) override {
        // The index is recorded before the refusal check, so a refused call still shows up in
        // calls.
        calls.push_back(index);
        if (index == refused) {
            return E_FAIL;
        }
        stored[index] = Text(value);
        return S_OK;
    }
    // The default of 0 matches none of the indices 1 to 3 that the decoder writes here.
    LONG refused = 0;
    std::vector<LONG> calls;
    // Slots 1 to 3 hold the written fields; slot 0 is never written by the decoder here.
    Utf16String stored[4];
};

TEST_F(Decoder, RefusedFieldLeavesTheOthersWritten) {
    const Utf16String expected[4] = {Utf16String(), OLESTR("Oct 11 22:14:15"), OLESTR("gate01"),
                                     OLESTR("link down")};
    for (LONG refused = 1; refused <= 3; ++refused) {
        SCOPED_TRACE(refused);
        RefusingMessage message;
        message.refused = refused;
        VARIANT_BOOL handled = VARIANT_FALSE;
        // Even with one SetField failing, Decode returns S_OK with handled set, and it still goes
        // on to write the remaining fields in order 1, 2, 3.
        EXPECT_EQ(decoder_->Decode(&message, &handled), S_OK);
        EXPECT_EQ(handled, VARIANT_TRUE);
        EXPECT_EQ(message.calls, (std::vector<LONG>{1, 2, 3}));
        for (LONG index = 1; index <= 3; ++index) {
            EXPECT_EQ(message.stored[index], index == refused ? Utf16String() : expected[index]) << index;
        }
    }
}

TEST_F(Decoder, DecodeRefusesMissingArguments) {
    SyslogMessage message(OLESTR("Oct 11 22:14:15 gate01 link down"));
    VARIANT_BOOL handled = VARIANT_FALSE;
    // A null message is answered with E_POINTER before handled is touched.
    EXPECT_EQ(decoder_->Decode(nullptr, &handled), E_POINTER);
    EXPECT_EQ(handled, VARIANT_FALSE);
    EXPECT_EQ(decoder_->Decode(&message, nullptr), E_POINTER);
    // A null handled pointer is refused before any field is written.
    EXPECT_TRUE(message.Fields().empty());
}

} // namespace
