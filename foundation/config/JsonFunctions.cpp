/*
 * Converts between Json::Value trees and text, and checks for required members. Parsing goes
 * through ParseJsonText, which reports bad text by returning false; ParseFlatObject builds on it
 * and uses JsonValueToText to reduce each member to plain text. RequireMember instead throws, with
 * a UTF-8 message.
 */
#include "foundation/config/JsonFunctions.h"

#include <json/reader.h>
#include <json/writer.h>

#include <memory>
#include <sstream>
#include <stdexcept>

#include "foundation/config/CJsonCppReader.h"
#include "foundation/text/StringConvert.h"
#include "foundation/text/StringFormat.h"

std::string JsonToString(const Json::Value& value, bool styled) {
    Json::StreamWriterBuilder builder;
    // An empty indentation makes the writer leave out line breaks and put everything on one line.
    if (!styled) builder["indentation"] = "";
    builder["emitUTF8"] = true;
    std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
    std::ostringstream out;
    writer->write(value, &out);
    return out.str();
}

std::wstring JsonToWString(const Json::Value& value, bool styled) {
    return Utf82UnicodeStr(JsonToString(value, styled));
}

// On false, out holds a marker word instead of a value, so callers must check the result first.
// Booleans become "1" and "0".
bool JsonValueToText(const Json::Value& value, std::string& out) {
    try {
        std::ostringstream text;
        switch (value.type()) {
        case Json::nullValue:
            out = "null";
            return true;
        case Json::intValue:
            // Any signed 64-bit integer, not only those that fit 32 bits unsigned.
            text << value.asInt64();
            out = text.str();
            return true;
        case Json::uintValue:
            text << value.asUInt64();
            out = text.str();
            return true;
        case Json::realValue:
            // The stream's default of six significant digits applies: 3.14159265 gives "3.14159".
            text << value.asDouble();
            out = text.str();
            return true;
        case Json::booleanValue:
            out = value.asBool() ? "1" : "0";
            return true;
        case Json::stringValue:
            out = value.asString();
            return true;
        case Json::objectValue:
            out = "jcr_value_object";
            return false;
        case Json::arrayValue:
            out = "jcr_value_array";
            return false;
        }
        out = "jcr_value_unknown";
        return false;
    } catch (const std::exception&) {
        out = "jcr_value_exception";
        return false;
    }
}

bool ParseJsonText(const std::string& utf8, Json::Value& root) {
    // Each call makes its own reader, so calls share no parser state. The parser's error text is
    // dropped; callers learn only success or failure.
    CJsonCppReader reader;
    if (!reader.GetReader()) return false;
    std::string errors;
    try {
        return reader.GetReader()->parse(utf8.data(), utf8.data() + utf8.size(), &root, &errors);
    } catch (const std::exception&) {
        // Json::RuntimeError for nesting past the stack limit: hostile or
        // damaged text, the same as any other unreadable text.
        root = Json::Value();
        return false;
    }
}

bool ParseFlatObject(const std::string& utf8, std::map<std::string, std::string>& out) {
    Json::Value root;
    if (!ParseJsonText(utf8, root)) return false;
    // Outside text that is an array or a scalar is a failed parse, not an
    // exception for the caller.
    if (!root.isObject() && !root.isNull()) return false;
    // Names are added to what out already holds. {"a":1,"b":true} gives "1" for both;
    // {"a":1,"b":{}} returns false with "a" already stored. A null root has no names and succeeds.
    for (const std::string& name : root.getMemberNames()) {
        std::string text;
        if (!JsonValueToText(root[name], text)) return false;
        out[name] = text;
    }
    return true;
}

void RequireMember(const Json::Value& value, const std::string& key) {
    // Tested first because isMember itself throws a jsoncpp error for arrays and scalars. A null
    // value is refused here too.
    if (!value.isObject()) throw std::runtime_error(Unicode2Utf8Str(L"Error:json 不是对象"));
    if (!value.isMember(key)) {
        const std::wstring wideKey = Utf82UnicodeStr(key);
        throw std::runtime_error(Unicode2Utf8Str(FormatW(L"Error:json对象key不存在\r\n%ls", wideKey.c_str())));
    }
}
