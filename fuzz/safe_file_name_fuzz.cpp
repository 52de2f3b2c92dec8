// The safe name rule and the output template on any bytes: the bytes as UTF-8 text, as UTF-16 units,
// as an address, and as a record's host name and sender in a few templates. Invariants:
// - a name is 1 to 64 characters of letters, digits, '.', '-' and '_'; never "." or ".."; never
//   ending in a dot; never a Windows device name with or without an extension; and maps to itself;
// - an expanded path is the template's folder followed by exactly the template's names, none empty,
//   "." or "..", and the template takes each of those names back as one it makes.
#include "host/output/output_template.h"
#include "host/output/safe_file_name.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool DeviceName(const std::string& name) {
    std::string base = name.substr(0, name.find('.'));
    for (char& c : base) {
        c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") {
        return true;
    }
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
           base[3] >= '0' && base[3] <= '9';
}

void CheckName(const std::string& name) {
    Require(!name.empty() && name.size() <= kSafeNameMaxLength);
    for (const char c : name) {
        Require((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                c == '-' || c == '_');
    }
    Require(name != "." && name != "..");
    Require(name.back() != '.');
    Require(!DeviceName(name));
    Require(IsSafeFileName(name));
    Require(SafeFileName(name) == name);
}

const OutputTemplate& Template(size_t which) {
    static const std::vector<OutputTemplate> templates = [] {
        std::vector<OutputTemplate> parsed;
        for (const char* text : {"base/{hostname}/{date}.log", "base/{sender}-{hostname}/x{facility}",
                                 "{hostname}{sender}", "base/.{hostname}./{hour}"}) {
            parsed.emplace_back();
            std::string error;
            Require(parsed.back().Parse(text, &error));
        }
        return parsed;
    }();
    return templates[which % templates.size()];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    CheckName(SafeFileName(std::string(text, size)));

    std::vector<OLECHAR> units(size / 2);
    for (size_t i = 0; i < units.size(); ++i) {
        units[i] = OLECHAR(data[2 * i] | (data[2 * i + 1] << 8));
    }
    std::string name;
    AppendSafeFileName(units.data(), units.size(), &name);
    CheckName(name);

    name.clear();
    AppendSafeAddressName(text, size, &name);
    CheckName(name);

    // The first byte chooses the template and the facility; the rest splits into a host name and a
    // sender at the first NUL.
    if (size == 0) {
        return 0;
    }
    const OutputTemplate& output = Template(data[0]);
    const std::string rest(text + 1, size - 1);
    const size_t split = rest.find('\0');
    const std::string hostName = rest.substr(0, split);
    const std::string from = split == std::string::npos ? std::string() : rest.substr(split + 1);
    RecordFileKeys keys;
    keys.receivedMicroseconds = int64_t(data[0]) * 86400 * 1000000 * 97;
    keys.from = from;
    keys.hostNameUtf8 = hostName.data();
    keys.hostNameUtf8Size = hostName.size();
    keys.facility = int(data[0] % 26) - 1;
    TemplateExpansionCache cache;
    std::string path;
    output.Expand(keys, false, &cache, &path);
    Require(path.compare(0, output.Folder().size(), output.Folder()) == 0);
    std::vector<std::string> names(1);
    for (size_t i = output.Folder().size(); i < path.size(); ++i) {
        if (path[i] == '/' || path[i] == '\\') {
            names.emplace_back();
        } else {
            names.back() += path[i];
        }
    }
    Require(names.size() == output.NameCount());
    int year = 0, month = 0, day = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        Require(!names[i].empty() && names[i] != "." && names[i] != "..");
        Require(output.MatchName(i, names[i], &year, &month, &day));
    }
    return 0;
}
