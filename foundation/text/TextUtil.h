#pragma once
// Trimming, replacing, splitting, case and random texts. Wide texts unless the
// name ends in A (narrow ANSI text). Re-entrant, no state; any thread.
#include <string>
#include <vector>

// Strips the leading and trailing runs of characters of the set.
std::wstring TrimChars(std::wstring text, const std::wstring& set);
// One pass each for " ", "\t", "\r" and "\n", in this order: "\t x" keeps its blank.
std::wstring TrimBlank(std::wstring text);
std::string TrimCharsA(std::string text, std::string set);
std::string TrimBlankA(std::string text);

// Replaces every occurrence left to right; inserted text is not searched again.
// An empty from changes nothing.
std::wstring& ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to);
// Replaces the first occurrence until none is left, searching from the start
// each time. Changes nothing when from is empty or to contains from (that
// would never end).
std::wstring& ReplaceAllRescan(std::wstring& text, const std::wstring& from, const std::wstring& to);
std::wstring ReplaceFirst(std::wstring text, std::wstring from, std::wstring to);

// Appends the pieces between separator characters (any character of the set)
// to *pieces, which is not emptied first. A leading separator gives an empty
// first piece, a trailing one no empty last piece; the empty text no piece.
void SplitByChars(std::wstring text, std::wstring separators, std::vector<std::wstring>* pieces, bool trim);
// Appends pieces of n characters and a shorter last one; a text shorter than n
// (the empty text too) as one piece. n = 0 counts as "longer than the text".
void SplitByLength(const std::wstring& text, unsigned n, std::vector<std::wstring>* pieces);

std::wstring ChangeCaseW(const std::wstring& text, bool lower);
std::string ChangeCaseA(const std::string& text, bool lower);
// A line feed, carriage return, blank or tab anywhere in the text.
bool HasBlankChar(const std::wstring& text);
// The text without the characters that change the direction of what follows
// (embeddings, overrides, isolates and direction marks): a name from outside
// shown with them could read differently from what it is.
std::wstring NeutraliseBidiControls(std::wstring text);

// From the system's cryptographic source: range 0 gives the whole 32-bit
// value, else the value modulo range.
unsigned RandomNumber(unsigned range);
// length characters of A-Z, a-z and 0-9; each of the three kinds is equally likely.
std::wstring RandomString(unsigned length);
std::string RandomStringA(unsigned length);
