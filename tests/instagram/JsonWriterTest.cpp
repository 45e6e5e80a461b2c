/*
 * Writes small documents with JsonWriter onto a string stream and compares the exact text, in
 * compact and in indented form. Each writer lives in an inner block because its destructor closes
 * the object, so the stream holds the full text once that block ends. One test also parses the
 * text with a separate JSON library to compare values, and one reads the stream while its writer
 * is still alive.
 */
#include "corvane/instagram/json_writer.h"

#include "corvane/instagram/key_value_map.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>

namespace {

using corvane::instagram2::JsonWriter;

TEST(JsonWriter, CompactMembers) {
    std::ostringstream text;
    {
        JsonWriter writer(text, true);
        writer.writeString("id", "123");
        writer.writeNumber("first", 12);
        writer.writeString("after", "abc");
    }
    EXPECT_EQ(text.str(), R"({"id":"123","first":12,"after":"abc"})");
}

TEST(JsonWriter, IndentedArray) {
    std::ostringstream text;
    {
        JsonWriter writer(text, false);
        writer.writeString("a", "x");
        // The scope object needs a name so that the array stays open until the block ends.
        // Declared after the writer, it is destroyed first, which puts the bracket before the
        // brace.
        const JsonWriter::ArrayScope b = writer.array("b");
        writer.writeString("", "1");
    }
    EXPECT_EQ(text.str(), "{\n  \"a\":\"x\",\n  \"b\":\n  [\n    \"1\"\n  ]\n}");
}

TEST(JsonWriter, CompactShapes) {
    struct Case {
        void (*write)(JsonWriter&);
        const char* expected;
    };
    const Case cases[] = {
        {[](JsonWriter&) {}, "{}"},
        {[](JsonWriter& w) { w.array("a"); }, R"({"a":[]})"},
        {[](JsonWriter& w) {
             {
                 // This inner block ends the array, so the member written after it lands in the
                 // object.
                 auto list = w.array("l");
                 w.writeBool("", true);
                 w.writeNumber("", -5);
                 w.writeString("", "s");
             }
             w.writeBool("b", false);
         },
         R"({"l":[true,-5,"s"],"b":false})"},
        {[](JsonWriter& w) { w.writeString("", "bare"); }, R"({"bare"})"},
        {[](JsonWriter& w) { w.writeNamedString("", "v"); }, R"({"":"v"})"},
        {[](JsonWriter& w) { w.writeString("k\"ey", "v"); }, R"({"k"ey":"v"})"},
        {[](JsonWriter& w) { w.writeString("v", "a/b\\c\"d"); }, R"({"v":"a\/b\\c\"d"})"},
        {[](JsonWriter& w) { w.writeString("v", "\t\n\b\f\r caf\xC3\xA9"); },
         "{\"v\":\"\\t\\n\\b\\f\\r caf\xC3\xA9\"}"},
        {[](JsonWriter& w) { w.writeString("v", std::string("\x01\x1f\x7f\0", 4)); },
         "{\"v\":\"\\u0001\\u001f\x7f\\u0000\"}"},
    };
    for (const Case& c : cases) {
        std::ostringstream text;
        {
            JsonWriter writer(text, true);
            c.write(writer);
        }
        EXPECT_EQ(text.str(), c.expected);
    }
}

TEST(JsonWriter, ControlBytesReadBack) {
    std::string value;
    // Covers the 31 bytes from 0x01 to 0x1f; the zero byte has its own case in CompactShapes.
    for (int byte = 1; byte < 0x20; ++byte) value += static_cast<char>(byte);
    value += "\"\\/ end";
    std::ostringstream text;
    {
        JsonWriter writer(text, true);
        writer.writeString("v", value);
    }
    EXPECT_EQ(nlohmann::json::parse(text.str()).at("v").get<std::string>(), value);

    corvane::key_value_map map;
    map.set("cursor", "a\x01z");
    EXPECT_EQ(corvane::keyValueToJson(map), R"({"cursor":"a\u0001z"})");
    EXPECT_EQ(nlohmann::json::parse(corvane::keyValueToJson(map)).at("cursor"), "a\x01z");
}

TEST(JsonWriter, CloseObjectOnce) {
    std::ostringstream text;
    {
        JsonWriter writer(text, true);
        writer.writeNumber("n", 1);
        // Closes the object early. The destructor must then add nothing, which the second
        // comparison checks.
        writer.closeObject();
        EXPECT_EQ(text.str(), R"({"n":1})");
    }
    EXPECT_EQ(text.str(), R"({"n":1})");
}

}  // namespace
