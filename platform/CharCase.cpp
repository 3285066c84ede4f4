#include "platform/CharCase.h"

#include <locale.h>
#include <wctype.h>

#include <cstring>

#include "platform/CodePage.h"

namespace {

// The "C" locale of glibc maps only ASCII letters; a UTF-8 locale object
// carries the full table without touching the process locale.
locale_t CaseLocale() {
    static const locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    }();
    return loc;
}

wchar_t* ChangeWide(wchar_t* text, bool lower) {
    if (!text) return text;
    locale_t loc = CaseLocale();
    for (wchar_t* p = text; *p; ++p) {
        const wint_t c = static_cast<wint_t>(*p);
        *p = static_cast<wchar_t>(loc ? (lower ? towlower_l(c, loc) : towupper_l(c, loc)) : (lower ? towlower(c) : towupper(c)));
    }
    return text;
}

char* ChangeNarrow(char* text, bool lower) {
    if (!text) return text;
    const std::string original(text);
    std::wstring wide;
    std::string changed;
    // Through wide text when the bytes are clean text of the code page (the
    // case change must keep the byte length); otherwise ASCII letters only.
    if (CodePage::NarrowToWide(CodePage::Kind::Ansi, original, wide)) {
        std::string back;
        if (CodePage::WideToNarrow(CodePage::Kind::Ansi, wide, back) && back == original) {
            ChangeWide(wide.data(), lower);
            if (CodePage::WideToNarrow(CodePage::Kind::Ansi, wide, changed) && changed.size() == original.size()) {
                std::memcpy(text, changed.data(), changed.size());
                return text;
            }
        }
    }
    for (char* p = text; *p; ++p) {
        if (lower && *p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
        if (!lower && *p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    }
    return text;
}

}  // namespace

wchar_t* CharLowerW(wchar_t* text) { return ChangeWide(text, true); }
wchar_t* CharUpperW(wchar_t* text) { return ChangeWide(text, false); }
char* CharLowerA(char* text) { return ChangeNarrow(text, true); }
char* CharUpperA(char* text) { return ChangeNarrow(text, false); }
