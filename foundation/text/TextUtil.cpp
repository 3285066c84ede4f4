/*
 * Provides small text helpers for trimming, replacing, splitting, changing case and making random
 * strings. Most work is done on wide text; the narrow trimming and random forms convert, call the
 * wide function and convert back, while the narrow case change works on the bytes directly. The
 * functions share no state, and the random strings draw each choice from one number function.
 */
#include "foundation/text/TextUtil.h"

#include <algorithm>

#include "foundation/text/StringConvert.h"
#include "platform/CharCase.h"
#include "platform/RandS.h"

std::wstring TrimChars(std::wstring text, const std::wstring& set) {
    if (text.empty() || set.empty()) return text;
    const size_t first = text.find_first_not_of(set);
    if (first == std::wstring::npos) return std::wstring();
    // Cannot be npos, since first already found a character outside the set. For "xxabx" and the
    // set "x", first is 2 and last is 3, which gives "ab".
    const size_t last = text.find_last_not_of(set);
    return text.substr(first, last - first + 1);
}

std::wstring TrimBlank(std::wstring text) {
    // Each pass sees only what the earlier ones left, so the order shows in the result: "a\r\n"
    // becomes "a\r", because the "\r" pass meets the "\n" at the end and removes nothing.
    text = TrimChars(std::move(text), L" ");
    text = TrimChars(std::move(text), L"\t");
    text = TrimChars(std::move(text), L"\r");
    return TrimChars(std::move(text), L"\n");
}

std::string TrimCharsA(std::string text, std::string set) {
    return WideByte2AcsiStr(TrimChars(Acsi2WideByteStr(text), Acsi2WideByteStr(set)));
}

std::string TrimBlankA(std::string text) { return WideByte2AcsiStr(TrimBlank(Acsi2WideByteStr(text))); }

std::wstring& ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to) {
    if (from.empty()) return text;
    size_t p = 0;
    while ((p = text.find(from, p)) != std::wstring::npos) {
        text.replace(p, from.size(), to);
        // Steps over the inserted text, so a replacement that contains from still ends: "aa" with
        // "a" to "ab" gives "abab".
        p += to.size();
    }
    return text;
}

// Differs from ReplaceAll when a replacement forms a new match: "aaaa" with "aa" to "a" shrinks to
// "a" here, but to "aa" there.
std::wstring& ReplaceAllRescan(std::wstring& text, const std::wstring& from, const std::wstring& to) {
    if (from.empty() || to.find(from) != std::wstring::npos) return text;
    size_t p;
    while ((p = text.find(from)) != std::wstring::npos) text.replace(p, from.size(), to);
    return text;
}

std::wstring ReplaceFirst(std::wstring text, std::wstring from, std::wstring to) {
    if (text.empty() || from.empty()) return text;
    const size_t p = text.find(from);
    if (p != std::wstring::npos) text.replace(p, from.size(), to);
    return text;
}

void SplitByChars(std::wstring text, std::wstring separators, std::vector<std::wstring>* pieces, bool trim) {
    if (!pieces) return;
    // Each separator found is one character, so the next piece starts right
    // after it, also for a set of several characters.
    size_t start = 0;
    size_t p = text.find_first_of(separators, start);
    while (p != std::wstring::npos) {
        std::wstring piece = text.substr(start, p - start);
        pieces->push_back(trim ? TrimBlank(std::move(piece)) : std::move(piece));
        start = p + 1;
        p = text.find_first_of(separators, start);
    }
    // After a trailing separator start equals the size, so no empty last piece is added: ",a,,b,"
    // gives "", "a", "" and "b". With no separators in the set, the whole text is one piece.
    if (start < text.size()) {
        std::wstring rest = text.substr(start);
        pieces->push_back(trim ? TrimBlank(std::move(rest)) : std::move(rest));
    }
}

void SplitByLength(const std::wstring& text, unsigned n, std::vector<std::wstring>* pieces) {
    if (!pieces) return;
    // The zero test also protects the loop below, which would not advance with n = 0.
    if (n == 0 || text.size() < n) {
        pieces->push_back(text);
        return;
    }
    // substr shortens the last piece by itself: seven characters with n = 3 give pieces of 3, 3
    // and 1.
    for (size_t start = 0; start < text.size(); start += n) pieces->push_back(text.substr(start, n));
}

std::wstring ChangeCaseW(const std::wstring& text, bool lower) {
    std::wstring buffer = text;
    // The case call gets only a pointer and edits in place up to the NUL. Returning through c_str
    // drops this added NUL, and also cuts the text at a NUL inside it.
    buffer.push_back(L'\0');
    if (lower) {
        CharLowerW(buffer.data());
    } else {
        CharUpperW(buffer.data());
    }
    return std::wstring(buffer.c_str());
}

std::string ChangeCaseA(const std::string& text, bool lower) {
    std::string buffer = text;
    buffer.push_back('\0');
    if (lower) {
        CharLowerA(buffer.data());
    } else {
        CharUpperA(buffer.data());
    }
    return std::string(buffer.c_str());
}

bool HasBlankChar(const std::wstring& text) { return text.find_first_of(L"\n\r \t") != std::wstring::npos; }

unsigned RandomNumber(unsigned range) {
    unsigned value = 0;
    rand_s(&value);  // the kernel's source does not fail once the system is up
    // Range 0 is handled apart because a modulo by zero is undefined; otherwise the result is 0 to
    // range - 1.
    return range == 0 ? value : value % range;
}

std::wstring RandomString(unsigned length) {
    std::wstring text(length, L'\0');
    for (auto& c : text) {
        // The kind is drawn before the character, so single characters are not equally likely: a
        // given digit comes up about once in 30, a given letter about once in 78.
        switch (RandomNumber(3)) {
            case 0:
                c = static_cast<wchar_t>(L'A' + RandomNumber(26));
                break;
            case 1:
                c = static_cast<wchar_t>(L'a' + RandomNumber(26));
                break;
            default:
                c = static_cast<wchar_t>(L'0' + RandomNumber(10));
                break;
        }
    }
    return text;
}

std::string RandomStringA(unsigned length) { return WideByte2AcsiStr(RandomString(length)); }

std::wstring NeutraliseBidiControls(std::wstring text) {
    auto isControl = [](wchar_t c) {
        return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
               (c >= 0x2066 && c <= 0x2069);
    };
    // remove_if only moves the kept characters forward; erase then cuts off the leftover tail.
    // Nothing is put in place of a removed character, so the text gets shorter.
    text.erase(std::remove_if(text.begin(), text.end(), isControl), text.end());
    return text;
}
