// A JSON object written straight into a stream, without a tree.
//
// The GraphQL variables of the photo-service requests and the key-value
// map's JSON form are written with it; every user writes compact text
// ({"id":"123","first":12}), the indented form puts each item on its own
// line, two blanks per level. The writer opens the top-level object when it
// is made and closes it when it is destroyed: the text is complete only
// then. It checks nothing (a keyed value inside an array keeps its key);
// stream failures stay in the stream's state. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace corvane {
namespace instagram2 {

class JsonWriter {
public:
    // Closes the array it was returned for when it goes.
    class ArrayScope {
    public:
        explicit ArrayScope(JsonWriter* writer) : writer_(writer) {}
        ArrayScope(ArrayScope&& other) noexcept : writer_(other.writer_) {
            other.writer_ = nullptr;
        }
        ArrayScope(const ArrayScope&) = delete;
        ArrayScope& operator=(const ArrayScope&) = delete;
        ArrayScope& operator=(ArrayScope&&) = delete;
        ~ArrayScope();

    private:
        JsonWriter* writer_;
    };

    // Writes the opening brace at once. `stream` must outlive the writer.
    JsonWriter(std::ostream& stream, bool compact);
    ~JsonWriter();
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    // Opens an array under `key`.
    ArrayScope array(const std::string& key);
    // A member (an array item when `key` is empty). Keys are written as
    // given, without escapes; string values are escaped.
    void writeString(const std::string& key, const std::string& value);
    void writeBool(const std::string& key, bool value);
    void writeNumber(const std::string& key, std::int32_t value);
    // As writeString, but the key is written also when it is empty.
    void writeNamedString(const std::string& key, const std::string& value);

    // Closes the top-level object; later calls do nothing. The destructor
    // calls it.
    void closeObject() noexcept;
    // `indent` blanks when not compact.
    void writeIndent();

    // \" \\ \/ \b \f \n \r \t for those bytes, \u00XX for the other bytes
    // below 0x20; every other byte, UTF-8 included, as it is.
    static std::string escape(const std::string& text);

private:
    struct ObjectScope {
        JsonWriter* writer;
    };

    void separator();
    void keyPrefix(const std::string& key);
    void closeArray() noexcept;
    // Outdents and writes `bracket` on its own line when not compact.
    void closeScope(char bracket) noexcept;

    std::ostream& stream;
    bool compact;
    std::unique_ptr<ObjectScope> root;
    bool first;
    std::int32_t indent;
};

}  // namespace instagram2
}  // namespace corvane
