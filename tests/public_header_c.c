/* A C host of the public header: a message object made of a table of functions, called through the
 * COBJMACROS names; the ids are defined here through <initguid.h> instead of rfc3164decoder_i.c. */
#define COBJMACROS
#include <windows.h>
#include <ole2.h>

#include <initguid.h>

#include "rfc3164decoder.h"

#include <stddef.h>
#include <stdio.h>

/* Builds a message object in C against the public header and calls it through the COBJMACROS
   names. Message puts the interface first, so an interface pointer is also a pointer to the whole
   object, which MessageSetField uses to reach fieldsSet. messageTable lists the functions in the
   order of the interface's slots. main binds the table, then checks that QueryInterface hands back
   the same pointer, GetRawText a 32-character BSTR, and SetField bit index, checks slot offsets of
   two decoder tables and the ids, and returns 0 only when every check holds. */
typedef struct Message {
    ISyslogMessage iface;
    int fieldsSet;
} Message;

static HRESULT STDMETHODCALLTYPE MessageQueryInterface(ISyslogMessage* This, REFIID riid, void** object) {
    if (IsEqualIID(riid, &IID_ISyslogMessage) || IsEqualIID(riid, &IID_IUnknown)) {
        *object = This;
        return S_OK;
    }
    *object = NULL;
    return E_NOINTERFACE;
}
/* The count is fixed at 1 since the object lives on main's stack and is never freed. */
static ULONG STDMETHODCALLTYPE MessageAddRef(ISyslogMessage* This) {
    (void)This;
    return 1;
}
static ULONG STDMETHODCALLTYPE MessageRelease(ISyslogMessage* This) {
    (void)This;
    return 1;
}
static HRESULT STDMETHODCALLTYPE MessageGetRawText(ISyslogMessage* This, BSTR* text) {
    (void)This;
    *text = SysAllocString(L"Oct 11 22:14:15 gate01 link down");
    return *text != NULL ? S_OK : E_OUTOFMEMORY;
}
static HRESULT STDMETHODCALLTYPE MessageSetField(ISyslogMessage* This, LONG index, BSTR value) {
    (void)value;
    ((Message*)This)->fieldsSet |= 1 << index;
    return S_OK;
}
static ISyslogMessageVtbl messageTable = {MessageQueryInterface, MessageAddRef, MessageRelease,
                                          MessageGetRawText, MessageSetField};

int main(void) {
    Message message;
    ISyslogMessage* asInterface = NULL;
    void* found = NULL;
    BSTR text = NULL;
    int good;
    message.iface.lpVtbl = &messageTable;
    message.fieldsSet = 0;
    asInterface = &message.iface;
    good = ISyslogMessage_QueryInterface(asInterface, &IID_ISyslogMessage, &found) == S_OK &&
           found == asInterface;
    good = good && ISyslogMessage_GetRawText(asInterface, &text) == S_OK && SysStringLen(text) == 32;
    /* The BSTR from GetRawText belongs to the caller and is freed here, even after a failed check. */
    SysFreeString(text);
    good = good && ISyslogMessage_SetField(asInterface, SyslogFieldMessage, NULL) == S_OK &&
           message.fieldsSet == 8;
    /* The slots of the decoder interface as a C host sees them. */
    good = good && offsetof(IMessageDecoderVtbl, Decode) == 5 * sizeof(void*) &&
           offsetof(IRFC3164DecoderVtbl, Invoke) == 6 * sizeof(void*);
    good = good && IsEqualGUID(&CLSID_RFC3164Decoder, &CLSID_RFC3164Decoder) &&
           !IsEqualGUID(&IID_IMessageDecoder, &IID_ISyslogMessage) &&
           LIBID_RFC3164DECODERLib.Data1 == 0x80BC4D49 && IID_IRFC3164Decoder.Data1 == 0xB3A496F7;
    if (!good) {
        fprintf(stderr, "the header does not work from C\n");
    }
    return good ? 0 : 1;
}
