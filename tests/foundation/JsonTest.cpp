/*
 * Pins down the exact text that two JSON writers produce and the results of the reading helpers.
 * The writer tests fill a builder or a keyed store and compare the whole output, so member order,
 * escaping and the treatment of empty values are all part of the contract. The reader tests go the
 * other way, from parsed values or raw text to plain strings, including what a failed call leaves
 * in its output. The last test runs a separate fuzz program and judges it by its exit code and
 * output.
 */
#include <gtest/gtest.h>
#include <json/value.h>

#include <chrono>
#include <map>
#include <string>

#include "foundation/config/CJsonCppData.h"
#include "foundation/config/CjJsonCpp.h"
#include "foundation/config/JsonFunctions.h"
#include "support/NetnsPair.h"
#include "support/TempDir.h"
#include "support/Waits.h"

namespace {

// A statistics record adds its extension object before writing, as the
// product shell's records do.
class ExtendedRecord : public CjJsonCpp {
public:
    CjJsonCpp ext;
    // Until this runs, the record holds no ext_data member. ToWString is expected to show ext_data
    // as well, so it has to come through this override.
    std::string ToString() override {
        SetObject(L"ext_data", ext);
        return CjJsonCpp::ToString();
    }
};

TEST(JsonBuilderTest, WritesOneSortedUtf8Line) {
    CjJsonCpp empty;
    EXPECT_EQ(empty.ToString(), "null");
    CjJsonCpp onlyEmptyArray;
    // An empty array counts as no member, so the builder still writes null, not {}.
    onlyEmptyArray.SetStringArray(L"a", {});
    EXPECT_EQ(onlyEmptyArray.ToString(), "null");

    CjJsonCpp b;
    // Keys come out in code order, so Zeta, added later, is written first because capitals sort
    // before small letters. Array elements keep their insertion order: b, then a. An empty builder
    // becomes null both as a member and as an array element.
    b.SetString(L"window", L"主界面").SetString(L"type", L"click\n\"x\"\\").SetObject(L"ext_data", CjJsonCpp());
    b.SetString(L"Zeta", L"");
    b.AddToStringArray(L"list", L"b").AddToStringArray(L"list", L"a");
    CjJsonCpp item;
    item.SetString(L"k", L"v");
    b.SetObjectArray(L"items", {item, CjJsonCpp()});
    EXPECT_EQ(b.ToString(),
              "{\"Zeta\":\"\",\"ext_data\":null,\"items\":[{\"k\":\"v\"},null],\"list\":[\"b\",\"a\"],"
              "\"type\":\"click\\n\\\"x\\\"\\\\\",\"window\":\"\xE4\xB8\xBB\xE7\x95\x8C\xE9\x9D\xA2\"}");
    EXPECT_EQ(b.ToWString(), L"{\"Zeta\":\"\",\"ext_data\":null,\"items\":[{\"k\":\"v\"},null],\"list\":[\"b\",\"a\"],"
                             L"\"type\":\"click\\n\\\"x\\\"\\\\\",\"window\":\"主界面\"}");

    // Created by a getter: an empty string shows, an empty array does not.
    CjJsonCpp refs;
    refs.GetStringRef(L"s");
    refs.GetStringArrayRef(L"arr");
    // An object that is only touched shows as null, just like an empty builder stored with
    // SetObject.
    refs.GetObjectRef(L"o");
    EXPECT_EQ(refs.ToString(), "{\"o\":null,\"s\":\"\"}");
}

TEST(JsonBuilderTest, DerivedRecordAddsItsMembersAndCopiesAreSliced) {
    ExtendedRecord rec;
    rec.SetString(L"event", L"start");
    rec.ext.SetString(L"device", L"Pixel");
    EXPECT_EQ(rec.ToWString(), L"{\"event\":\"start\",\"ext_data\":{\"device\":\"Pixel\"}}");

    // Stored in another builder, the record is a plain builder again: its
    // override does not run, only what it already holds is written.
    ExtendedRecord fresh;
    fresh.ext.SetString(L"late", L"x");
    CjJsonCpp outer;
    // ToString never ran on fresh, so "late" exists only in its ext field, which the slicing
    // drops. The stored part has no members and writes null.
    outer.SetObject(L"rec", fresh);
    EXPECT_EQ(outer.ToString(), "{\"rec\":null}");
}

TEST(JsonDataStoreTest, WritesKeyedContentAndRootArrays) {
    CJsonCppData none;
    // An empty store gives empty text, where an empty builder gives null.
    EXPECT_EQ(none.ToJsonText(), L"");

    CJsonCppData d;
    d.SetValue(L"name", L"值");
    d.AddStringToArray(L"tags", L"a");
    d.AddObjectToArray(L"rows", {{L"id", L"1"}});
    // An empty object is not appended, so rows keeps one element. The array is still created,
    // which is why blank is written as [], while an empty map, as for gone, leaves no member at
    // all.
    d.AddObjectToArray(L"rows", {});
    d.AddObjectToArray(L"blank", {});
    d.SetObjectMap(L"obj", {{L"x", L"y"}});
    d.SetObjectMap(L"gone", {});
    EXPECT_EQ(d.ToJsonText(), L"{\"blank\":[],\"name\":\"值\",\"obj\":{\"x\":\"y\"},\"rows\":[{\"id\":\"1\"}],"
                              L"\"tags\":[\"a\"]}");

    CJsonCppData rootOnly;
    rootOnly.AddRootObject({{L"a", L"1"}});
    rootOnly.AddRootObject({});
    rootOnly.AddRootObject({{L"b", L"2"}});
    EXPECT_EQ(rootOnly.ToJsonText(), L"[{\"a\":\"1\"},{\"b\":\"2\"}]");
}

TEST(JsonReaderTest, ValuesToText) {
    Json::Value arr(Json::arrayValue);
    struct Case {
        Json::Value value;
        bool ok;
        std::string text;
    };
    // Booleans turn into 1 and 0, and doubles keep six significant digits, so 1234567.0 loses its
    // last one. Arrays and objects return false but still fill the text with a marker, so callers
    // must check the result before using it.
    const Case cases[] = {
        {Json::Value(42), true, "42"},
        {Json::Value(-1), true, "-1"},
        {Json::Value(Json::Int64(-9000000000LL)), true, "-9000000000"},
        {Json::Value(Json::UInt64(18446744073709551615ULL)), true, "18446744073709551615"},
        {Json::Value(true), true, "1"},
        {Json::Value(false), true, "0"},
        {Json::Value(0.5), true, "0.5"},
        {Json::Value(1234567.0), true, "1.23457e+06"},
        {Json::Value("文字"), true, "\xE6\x96\x87\xE5\xAD\x97"},
        {Json::Value(), true, "null"},
        {arr, false, "jcr_value_array"},
        {Json::Value(Json::objectValue), false, "jcr_value_object"},
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(JsonValueToText(c.value, text), c.ok) << c.text;
        EXPECT_EQ(text, c.text);
    }
}

TEST(JsonReaderTest, ParseFlatObject) {
    std::map<std::string, std::string> out;
    ASSERT_TRUE(ParseFlatObject(R"({"port": 43490, "big": -9000000000, "ok": true, "name": "手机", "n": null})", out));
    EXPECT_EQ(out, (std::map<std::string, std::string>{
                       {"big", "-9000000000"}, {"n", "null"}, {"name", "手机"}, {"ok", "1"}, {"port", "43490"}}));

    // A nested object fails after the members before it in key order.
    out.clear();
    // Members are visited as a, m, z: a is stored, m fails, and z is never reached although it
    // comes first in the text. A failed call can therefore leave partial output.
    EXPECT_FALSE(ParseFlatObject(R"({"z": 1, "a": 2, "m": {"x": 1}})", out));
    EXPECT_EQ(out, (std::map<std::string, std::string>{{"a", "2"}}));

    // Nesting deeper than the reader's stack limit fails like any bad text
    // (the reader throws there); nesting within it still reads.
    std::string deepObject;
    for (int i = 0; i < 100000; ++i) deepObject += "{\"a\":";
    // Some of these are valid JSON: [1,2] and 42 fail only because the root is no object, and the
    // last text is well formed, so only its depth of 3000 arrays can refuse it.
    for (const std::string& bad : {std::string("{\"a\":"), std::string("not json"), std::string("[1,2]"),
                                   std::string("42"), std::string(200000, '['), deepObject,
                                   "{\"a\": " + std::string(3000, '[') + "1" + std::string(3000, ']') + "}"}) {
        out.clear();
        EXPECT_FALSE(ParseFlatObject(bad, out)) << bad.substr(0, 40);
        EXPECT_TRUE(out.empty());
        Json::Value root(42);
        // Parsing alone may succeed here, as for 42, so only a successful parse that also yields
        // an object is ruled out.
        EXPECT_FALSE(ParseJsonText(bad, root) && root.isObject()) << bad.substr(0, 40);
    }
    Json::Value root;
    ASSERT_TRUE(ParseJsonText(std::string(500, '[') + std::string(500, ']'), root));
    EXPECT_TRUE(root.isArray());
}

TEST(JsonReaderTest, RequireMemberAndStyledText) {
    Json::Value obj;
    obj["key"] = 1;
    EXPECT_NO_THROW(RequireMember(obj, "key"));
    // Returns an empty string when nothing is thrown, so a missing exception shows up as a text
    // mismatch.
    auto what = [](const Json::Value& v, const std::string& key) -> std::string {
        try {
            RequireMember(v, key);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    };
    EXPECT_EQ(what(Json::Value(Json::arrayValue), "key"), "Error:json \xE4\xB8\x8D\xE6\x98\xAF\xE5\xAF\xB9\xE8\xB1\xA1");
    EXPECT_EQ(what(obj, "缺"), "Error:json\xE5\xAF\xB9\xE8\xB1\xA1key\xE4\xB8\x8D\xE5\xAD\x98\xE5\x9C\xA8\r\n缺");

    EXPECT_EQ(JsonToString(obj, false), "{\"key\":1}");
    // The styled form indents with tabs, puts a blank before the colon and ends without a newline.
    EXPECT_EQ(JsonToString(obj, true), "{\n\t\"key\" : 1\n}");
    EXPECT_EQ(JsonToWString(Json::Value("é"), false), L"\"é\"");
}

}  // namespace

namespace {

// The configuration readers' fuzz target over mutated INI files, registry
// stores and JSON texts; in the ASan build any stray read or write fails it.
// A fixed number of runs; the time given only bounds a hang.
TEST(ConfigFuzzTest, ReadersSurviveMutatedFiles) {
    // Running the fuzzer as its own process turns a crash there into a failed expectation here,
    // with its output at hand.
    auto r = testsupport::RunProcess({(testsupport::BinDir() / "config_fuzz").string(), "-runs=2000"},
                                     testsupport::Ceiling(std::chrono::seconds(100)));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("no crash"), std::string::npos) << r.output;
}

}  // namespace
