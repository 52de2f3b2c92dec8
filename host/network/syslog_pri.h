// The <PRI> that senders put in front of a syslog message on the wire. It is the host's to parse and
// strip: the decoder is handed only the text after it.
#pragma once

#include <cstddef>

struct PriPrefix {
    int pri;       // 0..191, or -1 when the message has no valid PRI
    size_t length; // bytes of the prefix, "<" and ">" included; 0 without a PRI
};

// "<", 1 to 3 digits, ">", value 0..191. Leading zeros are taken ("<034>" is 34, "<000>" is 0): RFC 3164
// does not forbid them and three digits is all the form allows. Anything else ("<>", no ">", 4 digits,
// 192, a sign or a space) is no PRI, and the whole message is the text.
PriPrefix ParsePri(const char* data, size_t size);

inline int FacilityOf(int pri) {
    return pri / 8;
}
inline int SeverityOf(int pri) {
    return pri % 8;
}
