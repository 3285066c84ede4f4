#pragma once
// Stand-ins for CharLowerW/CharUpperW and CharLowerA/CharUpperA: the text
// changed in place, up to its NUL. Wide text follows Unicode's simple case
// mapping whatever the process locale; narrow text is ANSI code-page text.
// Re-entrant; any thread.
#include <string>

wchar_t* CharLowerW(wchar_t* text);
wchar_t* CharUpperW(wchar_t* text);
char* CharLowerA(char* text);
char* CharUpperA(char* text);
