// The description of a type library that this side carries in place of the binary format, and its
// reader.
//
// The text is UTF-8, one record per line (LF or CR LF). Blank lines and lines whose first non-blank
// character is '#' are ignored. A record is a keyword, for most keywords a name, then pairs of a
// key and a value, separated by blanks. A value is a bare word or a text in double quotes, in which
// \" and \\ stand for " and \. Numbers are decimal or 0x-prefixed hexadecimal; ids are GUIDs in
// registry form ({XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}); a type is a chain of type words joined by
// dots, outermost first ("ptr.ptr.void"), from: void hresult i1 i2 i4 ui1 ui2 ui4 int uint bool bstr
// variant unknown dispatch ptr userdefined.
//
//   library NAME guid ID version MAJOR.MINOR lcid N [system win16|win32|mac|win64] [flags N] [doc TEXT]
//   type NAME kind coclass|interface|dispatch guid ID [flags N] [vtable N] [doc TEXT]
//   view kind interface [flags N] [vtable N]
//   implements NAME guid ID [flags N]
//   function NAME memid N [kind virtual|purevirtual|nonvirtual|static|dispatch] [invoke N]
//            [callconv stdcall|cdecl] [offset N] [flags N] [returns TYPE]
//   param NAME type TYPE [flags N]
//
// One library record comes first. Each type record opens a type description; a view record opens
// the interface view of the dispatch type before it (the view of a dual interface, reached through
// implemented type -1). Implements, function and param records belong to the type, or view, opened
// last; param records to the function before them. An implemented type that is described in the
// library refers to that description; any other is known by its name and id only.
#pragma once

#include "platform/posix/type_library.h"

#include <string>
#include <vector>

namespace posix_platform {

struct ImplementedType {
    std::u16string name;
    GUID guid;
    INT flags;
};

struct ParameterDescription {
    std::u16string name;
    std::vector<VARTYPE> type; // outermost first
    USHORT flags;
};

struct FunctionDescription {
    std::u16string name;
    MEMBERID memid;
    FUNCKIND kind;
    INVOKEKIND invokeKind;
    CALLCONV callingConvention;
    SHORT vtableOffset;
    WORD flags;
    std::vector<VARTYPE> returns;
    std::vector<ParameterDescription> parameters;
};

struct TypeView {
    TYPEKIND kind;
    WORD flags;
    WORD vtableSize;
    std::vector<ImplementedType> implemented;
    std::vector<FunctionDescription> functions;
};

struct TypeDescription {
    std::u16string name;
    GUID guid;
    std::u16string documentation;
    bool hasDocumentation;
    TypeView view;
    bool hasInterfaceView;
    TypeView interfaceView;
};

struct LibraryDescription {
    std::u16string name;
    GUID guid;
    WORD majorVersion;
    WORD minorVersion;
    LCID lcid;
    SYSKIND system;
    WORD flags;
    std::u16string documentation;
    bool hasDocumentation;
    std::vector<TypeDescription> types;
};

// Limits beyond which a description is refused: the component's library is far below them.
inline constexpr size_t kMaxDescriptionBytes = 1u << 20;
inline constexpr size_t kMaxDescribedTypes = 256;
inline constexpr size_t kMaxDescribedFunctions = 1024;
inline constexpr size_t kMaxDescribedParameters = 64;
inline constexpr size_t kMaxTypeChain = 8;

// Reads a whole description. False for a text that breaks the format or a limit; then *line (when
// not null) holds the 1-based number of the offending line (0 for the text as a whole) and
// *library is unspecified.
bool ReadLibraryDescription(const char* text, size_t length, LibraryDescription* library, size_t* line);

// A library loaded from description text, as LoadTypeLib loads it from a file: S_OK,
// TYPE_E_CANTLOADLIBRARY for a text ReadLibraryDescription refuses, or E_OUTOFMEMORY.
HRESULT LoadTypeLibraryFromText(const char* text, size_t length, ITypeLib** library);

// GUID in registry form, upper case, 38 characters with the braces.
std::u16string GuidToRegistryText(REFGUID id);
// The reverse of GuidToRegistryText for exactly 38 characters, in either case.
bool GuidFromRegistryText(const char16_t* text, size_t length, GUID* id);

} // namespace posix_platform
