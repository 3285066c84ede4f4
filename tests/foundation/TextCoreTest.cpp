/*
 * Checks the text layer and its neighbours: printf-style formatting, conversion between wide text,
 * UTF-8 and the narrow code pages, stored error texts, a recursive lock and time-stamped debug
 * lines. Converters come in two forms: one fills an output argument and returns success, the
 * other, ending in Str, returns the text itself. Narrow charsets, the clock and the debug sink are
 * set through static calls and outlive a test, so a test that changes one must put it back.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "foundation/base/CCritSection.h"
#include "foundation/base/CUniteBase.h"
#include "foundation/debug/CDebugStr.h"
#include "foundation/text/StringConvert.h"
#include "foundation/text/StringFormat.h"
#include "platform/CodePage.h"
#include "platform/DebugOutput.h"
#include "platform/LocalTime.h"

namespace {

// Declare it before changing a charset: the destructor resets both pages on each way out of the
// test, including a failed ASSERT.
struct NarrowCharsetGuard {
    ~NarrowCharsetGuard() {
        CodePage::SetNarrowCharset(CodePage::Kind::Ansi, "");
        CodePage::SetNarrowCharset(CodePage::Kind::Oem, "");
    }
};

TEST(FormatTest, FormatsWideAndNarrow) {
    EXPECT_EQ(FormatW(L"%d-%ls", 5, L"x"), L"5-x");
    EXPECT_EQ(FormatA("%lu,%s", 7ul, "a"), "7,a");
    EXPECT_EQ(FormatW(L"%lld", 1234567890123LL), L"1234567890123");
}

TEST(FormatTest, GrowsPastAnyInitialBuffer) {
    std::wstring big(100000, L'z');
    EXPECT_EQ(FormatW(L"[%ls]", big.c_str()), L"[" + big + L"]");
}

TEST(FormatTest, FailedFormattingGivesTheEmptyTextNotAPartOfIt) {
    const std::wstring longPrefix(2000, L'a');  // past the first buffer
    // Narrow text that the C locale cannot widen fails the whole format.
    EXPECT_EQ(FormatW(L"x%s", "\xff"), L"");
    // The long prefix makes the failure happen after the text has outgrown the first buffer; the
    // 2000 characters already formatted must not leak out.
    EXPECT_EQ(FormatW((longPrefix + L"%s").c_str(), "\xff"), L"");
    EXPECT_EQ(FormatA("x%ls", L"中"), "");
    // The same prefix with a valid argument works, so the failure above comes from the conversion
    // and not from the length.
    EXPECT_EQ(FormatW((longPrefix + L"%d").c_str(), 7), longPrefix + L"7");
    // The zero character lands right after the prefix and ends the text there, so the exclamation
    // mark is lost.
    EXPECT_EQ(FormatW((longPrefix + L"%c!").c_str(), 0), longPrefix);
}

TEST(FormatTest, NulCharacterCutsTheText) { EXPECT_EQ(FormatW(L"ab%cde", 0), L"ab"); }

TEST(FormatTest, ChineseTextRoundTrips) {
    EXPECT_EQ(FormatW(L"设备连接中...(%d%%)", 50), L"设备连接中...(50%)");
}

TEST(ConvertTest, EmptyTextsConvert) {
    std::string n = "junk";
    std::wstring w = L"junk";
    EXPECT_TRUE(Unicode2Utf8(L"", n, nullptr));
    EXPECT_EQ(n, "");
    EXPECT_TRUE(Utf82Unicode("", w, nullptr));
    EXPECT_EQ(w, L"");
    EXPECT_TRUE(Acsi2WideByte("", w, nullptr));
    EXPECT_TRUE(WideByte2Acsi(L"", n, nullptr));
}

TEST(ConvertTest, Utf8RoundTripIncludingAstralPlane) {
    const std::wstring text = L"Tovanel投屏 \U0001F600";
    std::string utf8 = Unicode2Utf8Str(text);
    // Each Chinese character takes three bytes and the emoji, beyond U+FFFF, takes four.
    EXPECT_EQ(utf8, "Tovanel\xE6\x8A\x95\xE5\xB1\x8F \xF0\x9F\x98\x80");
    EXPECT_EQ(Utf82UnicodeStr(utf8), text);
    EXPECT_EQ(WideToUtf8(text), utf8);
}

TEST(ConvertTest, StopsAtEmbeddedNul) {
    // The explicit length 5 keeps the zero and "cd" inside the string; without it the constructor
    // would already stop at "ab".
    std::wstring w(L"ab\0cd", 5);
    EXPECT_EQ(Unicode2Utf8Str(w), "ab");
    std::string n("ab\0cd", 5);
    EXPECT_EQ(Utf82UnicodeStr(n), L"ab");
}

TEST(ConvertTest, InvalidUtf8BecomesReplacementCharacter) {
    // The literal is split because a hex escape would otherwise take the following b as one more
    // digit.
    EXPECT_EQ(Utf82UnicodeStr("a\xFF" "b"), L"a\xFFFD" L"b");
    // Two bytes of a three-byte character give two replacement characters, one for each byte.
    EXPECT_EQ(Utf82UnicodeStr("\xE6\x8A"), L"\xFFFD\xFFFD");  // truncated sequence
}

TEST(ConvertTest, GbkCodePagesLikeAChineseWindows) {
    NarrowCharsetGuard guard;
    CodePage::SetNarrowCharset(CodePage::Kind::Ansi, "GBK");
    // Both pages are needed for a round trip, since narrowing uses the OEM page and widening the
    // ANSI page.
    CodePage::SetNarrowCharset(CodePage::Kind::Oem, "GBK");
    std::string gbk = WideByte2AcsiStr(L"投屏");
    EXPECT_EQ(gbk, "\xCD\xB6\xC6\xC1");
    EXPECT_EQ(Acsi2WideByteStr(gbk), L"投屏");
    EXPECT_EQ(Acsi2Utf8Str(gbk), "\xE6\x8A\x95\xE5\xB1\x8F");
    EXPECT_EQ(Utf82AcsiStr("\xE6\x8A\x95\xE5\xB1\x8F"), gbk);
}

TEST(ConvertTest, OemAndAnsiPagesCanDiffer) {
    NarrowCharsetGuard guard;
    CodePage::SetNarrowCharset(CodePage::Kind::Ansi, "CP1252");
    CodePage::SetNarrowCharset(CodePage::Kind::Oem, "CP437");
    // "é" narrowed through the OEM page and widened through the ANSI page changes.
    std::string oem = WideByte2AcsiStr(L"é");
    // CP437 stores é as 0x82, a byte that CP1252 reads as a low quotation mark.
    EXPECT_EQ(oem, "\x82");
    EXPECT_NE(Acsi2WideByteStr(oem), L"é");
}

TEST(ConvertTest, UnmappableCharacterBecomesQuestionMark) {
    NarrowCharsetGuard guard;
    CodePage::SetNarrowCharset(CodePage::Kind::Oem, "CP1252");
    EXPECT_EQ(WideByte2AcsiStr(L"a投b"), "a?b");
}

TEST(ConvertTest, UnknownCharsetFailsWithErrorText) {
    NarrowCharsetGuard guard;
    // The test does not expect the setter to report the unknown name; the failure shows in the
    // conversion.
    CodePage::SetNarrowCharset(CodePage::Kind::Ansi, "NO-SUCH-CHARSET");
    std::wstring out = L"keep";
    std::wstring err;
    EXPECT_FALSE(Acsi2WideByte("abc", out, &err));
    // A failed conversion leaves the caller's text untouched, so the return value is the only sign
    // that it is old.
    EXPECT_EQ(out, L"keep");
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(err.rfind(L"Err:Acsi2WideByte,无法获取转换大小,", 0), 0u) << err;
    std::string u8 = "keep";
    EXPECT_FALSE(Acsi2Utf8("abc", u8, nullptr));
    EXPECT_EQ(u8, "keep");
    // The Str form has no way to report failure: the result looks the same as that of an empty
    // input.
    EXPECT_EQ(Acsi2WideByteStr("abc"), L"");
}

TEST(ConvertTest, ExceptionTexts) {
    std::runtime_error e("Err:\xE6\x8A\x95");
    EXPECT_EQ(GetExceptionTextUtf8(e), L"Err:投");
    EXPECT_EQ(GetExceptionText(e), L"Err:投");  // the locale page is UTF-8 here
}

TEST(ErrorTextTest, FreshBaseHasEmptyTexts) {
    CUniteBase base;
    ASSERT_NE(base.getLastErr(), nullptr);
    EXPECT_STREQ(base.getLastErr(), L"");
    EXPECT_STREQ(base.getMsgText(), L"");
}

TEST(ErrorTextTest, LongTextStoredWholeAndSizeFollowsText) {
    CErrorText t;
    EXPECT_EQ(t.getSize(), 260u);
    std::wstring longText(300, L'e');
    t.setText(longText.c_str());
    EXPECT_EQ(std::wstring(t.getBuffer()), longText);
    // The size counts the terminator: 300 + 1 = 301, and 1 for the empty text below.
    EXPECT_EQ(t.getSize(), 301u);
    t.setText(L"");
    EXPECT_STREQ(t.getBuffer(), L"");
    EXPECT_EQ(t.getSize(), 1u);
    t.setText(L"again");  // larger than the recorded size: a new block
    EXPECT_STREQ(t.getBuffer(), L"again");
}

TEST(ErrorTextTest, FormatAndVirtualAccessors) {
    CUniteBase base;
    base.setLastErrFmt(L"file can't open,%ls,%ls", L"a.txt", L"CFoo::Bar");
    EXPECT_STREQ(base.getErrText(), L"file can't open,a.txt,CFoo::Bar");
    base.clearErrText();
    EXPECT_STREQ(base.getLastErr(), L"");
    base.setLastErrFmt(L"%ls", static_cast<const wchar_t*>(nullptr));  // glibc prints "(null)"
    base.setLastErr(L"x");
    EXPECT_STREQ(base.getLastErr(), L"x");
}

TEST(CritSectionTest, UnlockFromOtherThreadDoesNothing) {
    CCritSection cs;
    cs.Lock();
    cs.Lock();  // recursive
    std::thread other([&] {
        cs.Unlock();  // not the owner
        // A failed attempt shows that the foreign Unlock did not free the lock.
        EXPECT_EQ(cs.TryLock(), 0);
    });
    other.join();
    // Two Lock calls need two Unlock calls before another thread can get in.
    cs.Unlock();
    cs.Unlock();
    // The probe needs a thread of its own: the lock is recursive, so a thread that still held it
    // would succeed anyway.
    std::thread third([&] {
        EXPECT_NE(cs.TryLock(), 0);
        cs.Unlock();
    });
    third.join();
}

TEST(CritSectionTest, LockFlagFalseNeitherLocksNorUnlocks) {
    CCritSection cs;
    {
        CCritSectionLock guard(cs, false);
        std::thread t([&] {
            EXPECT_NE(cs.TryLock(), 0);
            cs.Unlock();
        });
        t.join();
    }
    {
        // Without the flag the guard does lock, so the other thread is turned away while the guard
        // lives.
        CCritSectionLock guard(cs);
        std::thread t([&] { EXPECT_EQ(cs.TryLock(), 0); });
        t.join();
    }
}

TEST(DebugStrTest, LineHasTimeStampBlankMessageAndLineEnd) {
    std::string captured;
    // The sink holds a reference to the local string, so it must be removed before the test
    // returns.
    DebugOutput::SetSink([&](const std::string& s) { captured += s; });
    // A fixed clock makes the stamp predictable; one-digit parts are padded with zeros, and 42
    // milliseconds become 042.
    LocalTime::SetSource([] {
        SYSTEMTIME st;
        st.wYear = 2026; st.wMonth = 2; st.wDay = 3;
        st.wHour = 7; st.wMinute = 5; st.wSecond = 9; st.wMilliseconds = 42;
        return st;
    });
    // An object built with false does not silence the static Output: both lines below are still
    // expected.
    CDebugStr disabled(false);
    CDebugStr::Output(L"hello %d", 1);
    CDebugStr::Output(L"");
    LocalTime::SetSource({});
    DebugOutput::SetSink({});
    EXPECT_EQ(captured, "20260203 07-05-09.042 hello 1\r\n20260203 07-05-09.042 \r\n");
}

}  // namespace
