/* RFC3164Decoder: the public header for hosts.
 *
 * A host creates the decoder (CoCreateInstance of CLSID_RFC3164Decoder, or DllGetClassObject of the
 * loaded DLL) for IID_IMessageDecoder and hands it one ISyslogMessage per received message. Decode
 * writes field 1 (timestamp), 2 (host name) and 3 (message text) back through SetField.
 *
 * On Windows it is written as the SDK's IDL-made headers are, for C and for every C++ mode:
 * - the ids are declared with DEFINE_GUID; define them once in the program, by compiling
 *   rfc3164decoder_i.c or by including <initguid.h> before this header in one source file;
 * - C++ sees the interfaces as classes with their uuid attached, so __uuidof(IMessageDecoder),
 *   IID_PPV_ARGS and COM smart pointers work (MSVC's __declspec(uuid), MinGW's __CRT_UUID_DECL);
 * - C (or C++ with CINTERFACE defined) sees each interface as a struct with an lpVtbl, and with
 *   COBJMACROS defined gets IMessageDecoder_Decode(This, message, handled) and the like.
 * Link ole32, oleaut32 and uuid.
 *
 * On Linux it brings in the POSIX layer that stands in for the SDK, from the folder above this one
 * (C++17 only); the ids are defined in the header there.
 */
#ifndef RFC3164DECODER_H
#define RFC3164DECODER_H

#if defined(_WIN32)
#include <windows.h>
#include <ole2.h>
#include <oaidl.h>
#define RFC3164DECODER_INTERFACE(name, uuid) MIDL_INTERFACE(uuid) name
#else
#include "platform/platform.h"
#ifndef DEFINE_GUID
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)                                         \
    inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#endif
#define RFC3164DECODER_INTERFACE(name, uuid) struct name
#endif

/* Fixed ids of the component; they never change. */
DEFINE_GUID(CLSID_RFC3164Decoder, 0xCF0B2CE2, 0x11D2, 0x4481, 0xA7, 0x3A, 0x74, 0x3D, 0x94, 0x41, 0x76, 0xD4);
DEFINE_GUID(LIBID_RFC3164DECODERLib, 0x80BC4D49, 0xE095, 0x4766, 0xA8, 0x85, 0x27, 0x35, 0x94, 0x8D, 0x3F,
            0x4B);
DEFINE_GUID(IID_IRFC3164Decoder, 0xB3A496F7, 0x30DF, 0x44E4, 0xBD, 0xA3, 0x62, 0xF8, 0x84, 0xA7, 0x8D, 0x8A);
DEFINE_GUID(IID_IMessageDecoder, 0xFB95C379, 0xD3BD, 0x4A65, 0x97, 0xCB, 0x6A, 0x8F, 0xD0, 0x53, 0x3C, 0x98);
DEFINE_GUID(IID_ISyslogMessage, 0x281343D5, 0xF643, 0x4838, 0x81, 0x22, 0xB9, 0xFC, 0xD4, 0xAA, 0xBB, 0xF0);

/* Field numbers passed to ISyslogMessage::SetField. */
typedef enum SyslogField {
    SyslogFieldTimestamp = 1,
    SyslogFieldHostName = 2,
    SyslogFieldMessage = 3
} SyslogField;

#if defined(__cplusplus) && !defined(CINTERFACE)

/* The host's message object; the host implements it. The decoder calls it only during Decode and
 * never calls its AddRef, Release or QueryInterface, so an object on the host's stack will do. */
RFC3164DECODER_INTERFACE(ISyslogMessage, "281343D5-F643-4838-8122-B9FCD4AABBF0") : public IUnknown {
    /* Stores a newly allocated copy of the raw text (possibly null) in *text; the caller frees it
     * with SysFreeString. On failure nothing is stored. */
    virtual HRESULT STDMETHODCALLTYPE GetRawText(BSTR * text) = 0;
    /* Stores one decoded field; value stays the caller's, so the host copies what it keeps. */
    virtual HRESULT STDMETHODCALLTYPE SetField(LONG index, BSTR value) = 0;
};

/* The decoder interface the host drives. */
RFC3164DECODER_INTERFACE(IMessageDecoder, "FB95C379-D3BD-4A65-97CB-6A8FD0533C98") : public IUnknown {
    /* Stores its values; nothing reads them. Not needed before Decode. Returns S_OK. */
    virtual HRESULT STDMETHODCALLTYPE SetParameters(LONG value, BSTR first, BSTR second) = 0;
    /* Does nothing. Returns S_OK. */
    virtual HRESULT STDMETHODCALLTYPE Notify() = 0;
    /* For valid arguments, always stores VARIANT_TRUE in *handled and returns S_OK; a null message
     * or handled gives E_POINTER. */
    virtual HRESULT STDMETHODCALLTYPE Decode(ISyslogMessage * message, VARIANT_BOOL * handled) = 0;
};

/* The dual automation interface: no members of its own. */
RFC3164DECODER_INTERFACE(IRFC3164Decoder, "B3A496F7-30DF-44E4-BDA3-62F884A78D8A") : public IDispatch{};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(ISyslogMessage, 0x281343D5, 0xF643, 0x4838, 0x81, 0x22, 0xB9, 0xFC, 0xD4, 0xAA, 0xBB, 0xF0)
__CRT_UUID_DECL(IMessageDecoder, 0xFB95C379, 0xD3BD, 0x4A65, 0x97, 0xCB, 0x6A, 0x8F, 0xD0, 0x53, 0x3C, 0x98)
__CRT_UUID_DECL(IRFC3164Decoder, 0xB3A496F7, 0x30DF, 0x44E4, 0xBD, 0xA3, 0x62, 0xF8, 0x84, 0xA7, 0x8D, 0x8A)
#endif

#else /* C, or C++ with CINTERFACE: the same slots as tables of functions. */

typedef interface ISyslogMessage ISyslogMessage;
typedef interface IMessageDecoder IMessageDecoder;
typedef interface IRFC3164Decoder IRFC3164Decoder;

typedef struct ISyslogMessageVtbl {
    BEGIN_INTERFACE
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(ISyslogMessage* This, REFIID riid, void** object);
    ULONG(STDMETHODCALLTYPE* AddRef)(ISyslogMessage* This);
    ULONG(STDMETHODCALLTYPE* Release)(ISyslogMessage* This);
    HRESULT(STDMETHODCALLTYPE* GetRawText)(ISyslogMessage* This, BSTR* text);
    HRESULT(STDMETHODCALLTYPE* SetField)(ISyslogMessage* This, LONG index, BSTR value);
    END_INTERFACE
} ISyslogMessageVtbl;
interface ISyslogMessage {
    CONST_VTBL ISyslogMessageVtbl* lpVtbl;
};

typedef struct IMessageDecoderVtbl {
    BEGIN_INTERFACE
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(IMessageDecoder* This, REFIID riid, void** object);
    ULONG(STDMETHODCALLTYPE* AddRef)(IMessageDecoder* This);
    ULONG(STDMETHODCALLTYPE* Release)(IMessageDecoder* This);
    HRESULT(STDMETHODCALLTYPE* SetParameters)(IMessageDecoder* This, LONG value, BSTR first, BSTR second);
    HRESULT(STDMETHODCALLTYPE* Notify)(IMessageDecoder* This);
    HRESULT(STDMETHODCALLTYPE* Decode)(IMessageDecoder* This, ISyslogMessage* message, VARIANT_BOOL* handled);
    END_INTERFACE
} IMessageDecoderVtbl;
interface IMessageDecoder {
    CONST_VTBL IMessageDecoderVtbl* lpVtbl;
};

typedef struct IRFC3164DecoderVtbl {
    BEGIN_INTERFACE
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(IRFC3164Decoder* This, REFIID riid, void** object);
    ULONG(STDMETHODCALLTYPE* AddRef)(IRFC3164Decoder* This);
    ULONG(STDMETHODCALLTYPE* Release)(IRFC3164Decoder* This);
    HRESULT(STDMETHODCALLTYPE* GetTypeInfoCount)(IRFC3164Decoder* This, UINT* count);
    HRESULT(STDMETHODCALLTYPE* GetTypeInfo)(IRFC3164Decoder* This, UINT index, LCID locale, ITypeInfo** info);
    HRESULT(STDMETHODCALLTYPE* GetIDsOfNames)
    (IRFC3164Decoder* This, REFIID riid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids);
    HRESULT(STDMETHODCALLTYPE* Invoke)
    (IRFC3164Decoder* This, DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* parameters,
     VARIANT* result, EXCEPINFO* exception, UINT* argumentError);
    END_INTERFACE
} IRFC3164DecoderVtbl;
interface IRFC3164Decoder {
    CONST_VTBL IRFC3164DecoderVtbl* lpVtbl;
};

#ifdef COBJMACROS
#define ISyslogMessage_QueryInterface(This, riid, object) (This)->lpVtbl->QueryInterface(This, riid, object)
#define ISyslogMessage_AddRef(This) (This)->lpVtbl->AddRef(This)
#define ISyslogMessage_Release(This) (This)->lpVtbl->Release(This)
#define ISyslogMessage_GetRawText(This, text) (This)->lpVtbl->GetRawText(This, text)
#define ISyslogMessage_SetField(This, index, value) (This)->lpVtbl->SetField(This, index, value)
#define IMessageDecoder_QueryInterface(This, riid, object) (This)->lpVtbl->QueryInterface(This, riid, object)
#define IMessageDecoder_AddRef(This) (This)->lpVtbl->AddRef(This)
#define IMessageDecoder_Release(This) (This)->lpVtbl->Release(This)
#define IMessageDecoder_SetParameters(This, value, first, second)                                            \
    (This)->lpVtbl->SetParameters(This, value, first, second)
#define IMessageDecoder_Notify(This) (This)->lpVtbl->Notify(This)
#define IMessageDecoder_Decode(This, message, handled) (This)->lpVtbl->Decode(This, message, handled)
#define IRFC3164Decoder_QueryInterface(This, riid, object) (This)->lpVtbl->QueryInterface(This, riid, object)
#define IRFC3164Decoder_AddRef(This) (This)->lpVtbl->AddRef(This)
#define IRFC3164Decoder_Release(This) (This)->lpVtbl->Release(This)
#endif

#endif

/* Exported entry points of RFC3164Decoder.dll / libRFC3164Decoder.so, for hosts that load the DLL
 * themselves (LoadLibrary, GetProcAddress). */
typedef HRESULT(STDAPICALLTYPE* DllGetClassObjectFunction)(REFCLSID classId, REFIID iid, void** object);
typedef HRESULT(STDAPICALLTYPE* DllCanUnloadNowFunction)(void);
typedef HRESULT(STDAPICALLTYPE* DllRegisterServerFunction)(void);
typedef HRESULT(STDAPICALLTYPE* DllUnregisterServerFunction)(void);

#endif
