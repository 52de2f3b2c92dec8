// RFC3164Decoder: the public header for hosts.
//
// A host loads the module, asks DllGetClassObject for the class object of CLSID_RFC3164Decoder,
// creates a decoder for IID_IMessageDecoder and hands it one ISyslogMessage per received message.
// Decode writes field 1 (timestamp), 2 (host name) and 3 (message text) back through SetField.
// On Windows it needs only the SDK's headers; on Linux it brings in the POSIX layer that stands in
// for them, from the folder above this one.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#include <ole2.h>
#else
#include "platform/platform.h"
#endif

// Fixed ids of the component; they never change.
inline constexpr CLSID CLSID_RFC3164Decoder = {
    0xCF0B2CE2, 0x11D2, 0x4481, {0xA7, 0x3A, 0x74, 0x3D, 0x94, 0x41, 0x76, 0xD4}};
inline constexpr GUID LIBID_RFC3164DECODERLib = {
    0x80BC4D49, 0xE095, 0x4766, {0xA8, 0x85, 0x27, 0x35, 0x94, 0x8D, 0x3F, 0x4B}};
inline constexpr IID IID_IRFC3164Decoder = {
    0xB3A496F7, 0x30DF, 0x44E4, {0xBD, 0xA3, 0x62, 0xF8, 0x84, 0xA7, 0x8D, 0x8A}};
inline constexpr IID IID_IMessageDecoder = {
    0xFB95C379, 0xD3BD, 0x4A65, {0x97, 0xCB, 0x6A, 0x8F, 0xD0, 0x53, 0x3C, 0x98}};
inline constexpr IID IID_ISyslogMessage = {
    0x281343D5, 0xF643, 0x4838, {0x81, 0x22, 0xB9, 0xFC, 0xD4, 0xAA, 0xBB, 0xF0}};

// Field numbers passed to ISyslogMessage::SetField.
enum SyslogField : LONG {
    SyslogFieldTimestamp = 1,
    SyslogFieldHostName = 2,
    SyslogFieldMessage = 3,
};

// The host's message object.
struct ISyslogMessage : IUnknown {
    // Stores a newly allocated copy of the raw text (possibly null) in *text; the caller frees it.
    // On failure nothing is stored.
    virtual HRESULT STDMETHODCALLTYPE GetRawText(BSTR* text) = 0;
    // Stores one decoded field; value stays the caller's, so the host copies what it keeps.
    virtual HRESULT STDMETHODCALLTYPE SetField(LONG index, BSTR value) = 0;
};

// The decoder interface the host drives.
struct IMessageDecoder : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetParameters(LONG value, BSTR first, BSTR second) = 0;
    virtual HRESULT STDMETHODCALLTYPE Notify() = 0;
    // Always stores VARIANT_TRUE in *handled and returns S_OK.
    virtual HRESULT STDMETHODCALLTYPE Decode(ISyslogMessage* message, VARIANT_BOOL* handled) = 0;
};

// The dual automation interface: no members of its own.
struct IRFC3164Decoder : IDispatch {};

// Exported entry points of RFC3164Decoder.dll / libRFC3164Decoder.so.
typedef HRESULT(STDAPICALLTYPE* DllGetClassObjectFunction)(REFCLSID classId, REFIID iid, void** object);
typedef HRESULT(STDAPICALLTYPE* DllCanUnloadNowFunction)();
typedef HRESULT(STDAPICALLTYPE* DllRegisterServerFunction)();
typedef HRESULT(STDAPICALLTYPE* DllUnregisterServerFunction)();
