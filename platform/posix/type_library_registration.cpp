// The registration of type libraries in the key store, with the keys the platform writes:
//
//   HKCR\TypeLib\{library id}\<major>.<minor>            default: the library's documentation
//       FLAGS                                             default: the library flags, hexadecimal
//       HELPDIR                                           default: the help directory
//       <locale>\<system>                                 default: the library's path
//   HKCR\Interface\{interface id}                         default: the interface's name
//       ProxyStubClsid, ProxyStubClsid32                  default: the automation marshaler's id
//       TypeLib                                           default: {library id}; Version: <major>.<minor>
//
// Versions and locales are written in lower-case hexadecimal without leading zeros ("1.0", "409");
// the system is "win16", "win32", "mac" or "win64". Interface keys are written for every dispatch
// interface and every interface marked dual or OLE-automation compatible.
#include "platform/posix/registry.h"
#include "platform/posix/test_controls.h"
#include "platform/posix/text.h"
#include "platform/posix/type_library.h"
#include "platform/posix/type_library_description.h"

#include <string>
#include <vector>

namespace {

using posix_platform::GuidToRegistryText;

// The automation marshaler that serves dual and dispatch interfaces.
constexpr GUID kAutomationMarshaler = {0x00020424, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

std::u16string Hex(uint32_t value) {
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    std::u16string text;
    do {
        text.insert(text.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return text;
}

std::u16string VersionText(WORD major, WORD minor) {
    return Hex(major) + u"." + Hex(minor);
}

const char16_t* SystemName(SYSKIND system) {
    switch (system) {
    case SYS_WIN16:
        return u"win16";
    case SYS_WIN32:
        return u"win32";
    case SYS_MAC:
        return u"mac";
    default:
        return u"win64";
    }
}

std::u16string LibraryKey(REFGUID id) {
    return u"TypeLib\\" + GuidToRegistryText(id);
}

bool SetValue(const std::u16string& path, const char16_t* name, const std::u16string& text) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const LSTATUS status = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                          DWORD((text.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

// The default value of the key at path, as text without its terminating NUL.
bool ReadDefault(const std::u16string& path, std::u16string* text) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return false;
    }
    DWORD count = 0;
    DWORD longestName = 0;
    DWORD longestData = 0;
    bool found = false;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longestName,
                         &longestData, nullptr, nullptr) == ERROR_SUCCESS) {
        std::vector<WCHAR> name(longestName + 1);
        std::vector<BYTE> data(longestData + sizeof(char16_t));
        for (DWORD i = 0; i < count && !found; ++i) {
            DWORD nameLength = DWORD(name.size());
            DWORD type = 0;
            DWORD size = longestData;
            if (RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &type, data.data(), &size) ==
                    ERROR_SUCCESS &&
                nameLength == 0 && type == REG_SZ) {
                found = true;
                text->assign(reinterpret_cast<const char16_t*>(data.data()), size / sizeof(char16_t));
                while (!text->empty() && text->back() == 0) {
                    text->pop_back();
                }
            }
        }
    }
    RegCloseKey(key);
    return found;
}

// The subkey names of the key at path: true with none for a missing key, false when they could not
// all be read.
bool ListSubkeys(const std::u16string& path, std::vector<std::u16string>* names) {
    names->clear();
    HKEY key = nullptr;
    const LSTATUS opened = RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_ENUMERATE_SUB_KEYS, &key);
    if (opened != ERROR_SUCCESS) {
        return opened == ERROR_FILE_NOT_FOUND;
    }
    WCHAR name[256];
    LSTATUS status = ERROR_SUCCESS;
    for (DWORD i = 0; status == ERROR_SUCCESS; ++i) {
        DWORD length = 256;
        status = RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_SUCCESS) {
            names->emplace_back(name, length);
        }
    }
    RegCloseKey(key);
    return status == ERROR_NO_MORE_ITEMS;
}

// Subkey names of the key at path, as far as they could be read.
std::vector<std::u16string> Subkeys(const std::u16string& path) {
    std::vector<std::u16string> names;
    ListSubkeys(path, &names);
    return names;
}

bool DeleteTree(const std::u16string& path) {
    for (const std::u16string& child : Subkeys(path)) {
        DeleteTree(path + u"\\" + child);
    }
    return RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str()) == ERROR_SUCCESS;
}

// What opening the key at path answers; the key is closed again.
LSTATUS OpenStatus(const std::u16string& path) {
    HKEY key = nullptr;
    const LSTATUS status = RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key);
    if (status == ERROR_SUCCESS) {
        RegCloseKey(key);
    }
    return status;
}

bool KeyExists(const std::u16string& path) {
    return OpenStatus(path) == ERROR_SUCCESS;
}

// Whether the key at path is known not to exist (a failure to look is no answer).
bool IsMissing(const std::u16string& path) {
    return OpenStatus(path) == ERROR_FILE_NOT_FOUND;
}

bool SameName(const std::u16string& name, const char16_t* other) {
    return lstrcmpiW(name.c_str(), other) == 0;
}

// Deletes the key at path when it exists and has no subkeys.
void DeleteIfEmpty(const std::u16string& path) {
    std::vector<std::u16string> names;
    if (KeyExists(path) && ListSubkeys(path, &names) && names.empty()) {
        RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str());
    }
}

// Deletes an interface key of this library with its TypeLib subkey after the others and the key
// itself last: a removal cut short leaves a key that still names its owner, or a bare one.
bool DeleteInterfaceKey(const std::u16string& key) {
    std::vector<std::u16string> children;
    if (!ListSubkeys(key, &children)) {
        return false;
    }
    for (const std::u16string& child : children) {
        if (!SameName(child, u"TypeLib") && !DeleteTree(key + u"\\" + child)) {
            return false;
        }
    }
    const std::u16string owner = key + u"\\TypeLib";
    if (KeyExists(owner) && !DeleteTree(owner)) {
        return false;
    }
    return RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str()) == ERROR_SUCCESS;
}

// "major.minor" in hexadecimal.
bool ParseVersion(const std::u16string& text, WORD* major, WORD* minor) {
    uint32_t parts[2] = {0, 0};
    size_t part = 0;
    size_t digits = 0;
    for (char16_t c : text) {
        if (c == u'.' && part == 0 && digits > 0) {
            ++part;
            digits = 0;
            continue;
        }
        uint32_t value;
        if (c >= u'0' && c <= u'9') {
            value = uint32_t(c - u'0');
        } else if (c >= u'a' && c <= u'f') {
            value = uint32_t(c - u'a' + 10);
        } else if (c >= u'A' && c <= u'F') {
            value = uint32_t(c - u'A' + 10);
        } else {
            return false;
        }
        parts[part] = parts[part] * 16 + value;
        if (++digits > 4) {
            return false;
        }
    }
    if (part != 1 || digits == 0) {
        return false;
    }
    *major = WORD(parts[0]);
    *minor = WORD(parts[1]);
    return true;
}

// An interface whose calls the automation marshaler serves gets keys of its own.
bool IsAutomationInterface(const TYPEATTR& attributes) {
    return attributes.typekind == TKIND_DISPATCH ||
           (attributes.typekind == TKIND_INTERFACE &&
            (attributes.wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION)) != 0);
}

// Calls visit(id, name) for each automation interface of the library.
template <typename Visit> HRESULT ForEachAutomationInterface(ITypeLib* library, Visit visit) {
    const UINT count = library->GetTypeInfoCount();
    for (UINT i = 0; i < count; ++i) {
        ITypeInfo* info = nullptr;
        HRESULT status = library->GetTypeInfo(i, &info);
        if (FAILED(status)) {
            return status;
        }
        TYPEATTR* attributes = nullptr;
        status = info->GetTypeAttr(&attributes);
        if (SUCCEEDED(status)) {
            if (IsAutomationInterface(*attributes)) {
                BSTR name = nullptr;
                status = info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
                if (SUCCEEDED(status)) {
                    status = visit(attributes->guid,
                                   std::u16string(name == nullptr ? u"" : name, SysStringLen(name)));
                }
                SysFreeString(name);
            }
            info->ReleaseTypeAttr(attributes);
        }
        info->Release();
        if (FAILED(status)) {
            return status;
        }
    }
    return S_OK;
}

// The directory part of a path, without its last separator.
std::u16string DirectoryOf(const OLECHAR* path) {
    std::u16string text(path);
    const size_t separator = text.find_last_of(u"\\/");
    return separator == std::u16string::npos ? std::u16string() : text.substr(0, separator);
}

} // namespace

HRESULT LoadRegTypeLib(REFGUID id, WORD major, WORD minor, LCID locale, ITypeLib** library) {
    if (library == nullptr) {
        return E_INVALIDARG;
    }
    *library = nullptr;
    const HRESULT fault = posix_platform::CurrentTypeInformationFaults().loadRegTypeLib;
    if (fault != S_OK) {
        return fault;
    }
    const std::u16string base = LibraryKey(id);
    bool found = false;
    WORD bestMinor = 0;
    for (const std::u16string& name : Subkeys(base)) {
        WORD keyMajor;
        WORD keyMinor;
        if (ParseVersion(name, &keyMajor, &keyMinor) && keyMajor == major && keyMinor >= minor &&
            (!found || keyMinor > bestMinor)) {
            found = true;
            bestMinor = keyMinor;
        }
    }
    if (!found) {
        return TYPE_E_LIBNOTREGISTERED;
    }
    const std::u16string version = base + u"\\" + VersionText(major, bestMinor) + u"\\";
    // The locale itself, then its primary language, then the neutral locale.
    const LCID candidates[] = {locale, locale & 0x3FF, 0};
    for (LCID candidate : candidates) {
        std::u16string path;
        if (ReadDefault(version + Hex(candidate) + u"\\" + SystemName(SYS_WIN32), &path)) {
            return LoadTypeLib(path.c_str(), library);
        }
    }
    return TYPE_E_LIBNOTREGISTERED;
}

HRESULT RegisterTypeLib(ITypeLib* library, OLECHAR* path, OLECHAR* helpDirectory) {
    if (library == nullptr || path == nullptr) {
        return E_INVALIDARG;
    }
    TLIBATTR* attributes = nullptr;
    HRESULT status = library->GetLibAttr(&attributes);
    if (FAILED(status)) {
        return status;
    }
    const TLIBATTR a = *attributes;
    library->ReleaseTLibAttr(attributes);
    BSTR name = nullptr;
    BSTR documentation = nullptr;
    status = library->GetDocumentation(-1, &name, &documentation, nullptr, nullptr);
    if (FAILED(status)) {
        return status;
    }
    const std::u16string description(documentation == nullptr ? u"" : documentation,
                                     SysStringLen(documentation));
    SysFreeString(name);
    SysFreeString(documentation);

    const std::u16string libraryId = GuidToRegistryText(a.guid);
    const std::u16string version = VersionText(a.wMajorVerNum, a.wMinorVerNum);
    const std::u16string base = LibraryKey(a.guid) + u"\\" + version;
    std::u16string flags = Hex(a.wLibFlags);
    for (char16_t& c : flags) {
        c = posix_platform::FoldCase(c);
    }
    const std::u16string help = helpDirectory != nullptr ? std::u16string(helpDirectory) : DirectoryOf(path);
    if (!SetValue(base, nullptr, description) || !SetValue(base + u"\\FLAGS", nullptr, flags) ||
        !SetValue(base + u"\\HELPDIR", nullptr, help) ||
        !SetValue(base + u"\\" + Hex(a.lcid) + u"\\" + SystemName(a.syskind), nullptr, path)) {
        return TYPE_E_REGISTRYACCESS;
    }
    const std::u16string marshaler = GuidToRegistryText(kAutomationMarshaler);
    return ForEachAutomationInterface(library, [&](REFGUID interfaceId, const std::u16string& interfaceName) {
        const std::u16string key = u"Interface\\" + GuidToRegistryText(interfaceId);
        const bool written = SetValue(key, nullptr, interfaceName) &&
                             SetValue(key + u"\\ProxyStubClsid", nullptr, marshaler) &&
                             SetValue(key + u"\\ProxyStubClsid32", nullptr, marshaler) &&
                             SetValue(key + u"\\TypeLib", nullptr, libraryId) &&
                             SetValue(key + u"\\TypeLib", u"Version", version);
        return written ? S_OK : TYPE_E_REGISTRYACCESS;
    });
}

HRESULT UnRegisterTypeLib(REFGUID id, WORD major, WORD minor, LCID locale, SYSKIND system) {
    const std::u16string base = LibraryKey(id);
    const std::u16string version = base + u"\\" + VersionText(major, minor);
    const std::u16string localeKey = version + u"\\" + Hex(locale);
    const std::u16string systemKey = localeKey + u"\\" + SystemName(system);
    // The order of the removal lets a call cut short by a failure be taken up by the next one: the
    // interface keys go first, each with its owner's name last; the library's path goes after them
    // and only the keys that are empty by then follow it.
    std::u16string path;
    if (!ReadDefault(systemKey, &path)) {
        // The path is gone: what a removal cut short after it left is empty keys of this version.
        DeleteIfEmpty(localeKey);
        DeleteIfEmpty(version);
        DeleteIfEmpty(base);
        return E_INVALIDARG;
    }
    // A library that cannot be loaded or read (no memory, say) leaves every key, so that a later call
    // still finds its interfaces through the path.
    ITypeLib* library = nullptr;
    const HRESULT loaded = LoadTypeLib(path.c_str(), &library);
    if (FAILED(loaded)) {
        return loaded;
    }
    // The interface keys go when they still name this library, or when an earlier removal left one
    // bare (the interface's name and nothing below it). One that stays, or whose owner is there but
    // cannot be read, keeps the library's keys, so that a later call still finds the path.
    const std::u16string libraryId = GuidToRegistryText(id);
    bool interfaceKept = false;
    const HRESULT visited =
        ForEachAutomationInterface(library, [&](REFGUID interfaceId, const std::u16string& interfaceName) {
            const std::u16string key = u"Interface\\" + GuidToRegistryText(interfaceId);
            std::u16string owner;
            const bool read = ReadDefault(key + u"\\TypeLib", &owner);
            bool ours = read && lstrcmpiW(owner.c_str(), libraryId.c_str()) == 0;
            std::vector<std::u16string> children;
            if (!read && KeyExists(key) && ListSubkeys(key, &children) && children.empty()) {
                std::u16string text;
                ours = ReadDefault(key, &text) && text == interfaceName;
            }
            if (ours && !DeleteInterfaceKey(key)) {
                interfaceKept = true;
            }
            if (!read && KeyExists(key + u"\\TypeLib")) {
                interfaceKept = true;
            }
            return S_OK;
        });
    library->Release();
    if (FAILED(visited)) {
        return visited; // an interface not looked at keeps the library's keys, as one that stays does
    }
    if (interfaceKept) {
        return TYPE_E_REGISTRYACCESS;
    }
    // FLAGS and HELPDIR serve every locale of the version: they go with the last one.
    std::vector<std::u16string> systems;
    std::vector<std::u16string> locales;
    if (!ListSubkeys(localeKey, &systems) || !ListSubkeys(version, &locales)) {
        return TYPE_E_REGISTRYACCESS;
    }
    bool otherLocales = false;
    for (const std::u16string& name : systems) {
        otherLocales = otherLocales || !SameName(name, SystemName(system));
    }
    for (const std::u16string& name : locales) {
        otherLocales = otherLocales || !(SameName(name, u"FLAGS") || SameName(name, u"HELPDIR") ||
                                         SameName(name, Hex(locale).c_str()));
    }
    if (!otherLocales) {
        for (const char16_t* shared : {u"FLAGS", u"HELPDIR"}) {
            const std::u16string key = version + u"\\" + shared;
            if (!DeleteTree(key) && !IsMissing(key)) {
                return TYPE_E_REGISTRYACCESS;
            }
        }
    }
    if (!DeleteTree(systemKey)) {
        return TYPE_E_REGISTRYACCESS;
    }
    DeleteIfEmpty(localeKey);
    DeleteIfEmpty(version);
    DeleteIfEmpty(base);
    return S_OK;
}
