#pragma once
// Free JSON helpers over jsoncpp: writing a value as text, reading a flat
// object into texts, turning one value into text, requiring a member.
// Re-entrant; any thread.
#include <json/value.h>

#include <map>
#include <string>

// UTF-8 text, non-ASCII unescaped: one line, or with styled true jsoncpp's
// indentation (a tab per level).
std::string JsonToString(const Json::Value& value, bool styled);
std::wstring JsonToWString(const Json::Value& value, bool styled);

// Parses UTF-8 JSON text from a file or the network into root. False, never
// an exception, for text that is not JSON, including text nested deeper than
// the reader's stack limit (jsoncpp throws there). Comments are skipped.
bool ParseJsonText(const std::string& utf8, Json::Value& root);

// Parses a JSON object whose members are scalars into member -> text. False
// when the text is no JSON object, or when a member is an object or array
// (the members before it in key order are then stored). Integers of any size
// and sign are kept exactly.
bool ParseFlatObject(const std::string& utf8, std::map<std::string, std::string>& out);

// null "null"; integers in decimal; reals with six significant digits;
// booleans 1 or 0; strings as they are. False, with "jcr_value_object",
// "jcr_value_array" or "jcr_value_unknown", for other values.
bool JsonValueToText(const Json::Value& value, std::string& out);

// Returns when value is an object with that key; throws std::runtime_error
// with a UTF-8 text otherwise.
void RequireMember(const Json::Value& value, const std::string& key);
