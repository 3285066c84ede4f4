/*
 * Turns a posted form body back into names and values so that a test can compare them with what
 * was sent. FormFields splits the body and passes both halves of a pair through FormDecode.
 */
#pragma once
// Decodes an application/x-www-form-urlencoded body the way a web service
// would: every %XX escape, "+" as a blank.
#include <map>
#include <string>

namespace shelltest {

inline std::string FormDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            // A "%" without two hex digits after it is kept as it stands: "5%" stays "5%".
            out += text[i];
        }
    }
    return out;
}

inline std::map<std::string, std::string> FormFields(const std::string& body) {
    std::map<std::string, std::string> fields;
    size_t pos = 0;
    while (pos < body.size()) {
        size_t amp = body.find('&', pos);
        if (amp == std::string::npos) amp = body.size();
        const std::string pair = body.substr(pos, amp - pos);
        const size_t eq = pair.find('=');
        // Decoding comes after the split, so an escaped %26 stays inside its value instead of
        // ending the pair. A piece without "=" is dropped, and a repeated name keeps its last
        // value.
        if (eq != std::string::npos) fields[FormDecode(pair.substr(0, eq))] = FormDecode(pair.substr(eq + 1));
        pos = amp + 1;
    }
    return fields;
}

}  // namespace shelltest
