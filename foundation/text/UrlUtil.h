#pragma once
// URL texts: percent-encoding, the canonical form of request addresses and
// form/query texts. All work on narrow byte texts. Re-entrant; any thread.
#include <map>
#include <string>

// The bytes form well-built UTF-8 sequences (old 5- and 6-byte forms included)
// and at least one byte is 0x80 or above: pure ASCII is not counted as UTF-8.
bool IsUtf8Text(const std::string& text);

// Percent-encodes every byte but A-Z a-z 0-9 . _ - *; a blank becomes "%20" and
// "+" "%2B". With keepUrl, "/ : ? & =" and well-formed escapes ("%4A") stay.
std::string UrlEncode(const std::string& text, bool keepUrl);

// Decodes the escapes whose byte has no meaning in an address; escapes of
// letters, digits and reserved characters stay exactly as written. A bare "+"
// becomes a blank.
std::string UrlDecodeKeepReserved(const std::string& text);

// The one canonical encoded form of an address: decoded as above, taken as ANSI
// text when it is not UTF-8, then encoded as UTF-8 (delimiters kept when asked).
std::string UrlNormalize(const std::string& address, bool keepDelimiters);

// Decoded text as UTF-8 (non-UTF-8 bytes are taken as ANSI text).
std::string UrlDecodeToUtf8(const std::string& text);

// "key=value" pairs in the map's key order joined with "&"; with encode, keys and
// values pass UrlEncode(.., false) first. An empty map gives the empty text.
std::string MapToQueryString(const std::map<std::string, std::string>& pairs, bool encode);

// base + "?" + MapToQueryString(pairs, encode); the "?" is written also for no pairs.
std::string MakeUrlWithQuery(const std::string& base, const std::map<std::string, std::string>& pairs, bool encode);
