/*
 * Writes a GUID's registry text, as GuidToRegistryText builds it, into a caller's UTF-16 buffer
 * and ends it with a NUL.
 */
#include "platform/posix/guid_text.h"
#include "platform/posix/type_library_description.h"

int StringFromGUID2(REFGUID id, LPOLESTR text, int units) {
    const std::u16string registryText = posix_platform::GuidToRegistryText(id);
    const int needed = int(registryText.size()) + 1;
    // A null buffer, or one with fewer units than the text plus its NUL, gets 0 and nothing
    // written.
    if (text == nullptr || units < needed) {
        return 0;
    }
    registryText.copy(text, registryText.size());
    text[registryText.size()] = 0;
    return needed;
}
