/*
 * Streams one JSON object as its members are written, so no document is held in memory. The
 * constructor opens the brace and closeObject or the destructor ends it. In between, each write
 * puts out a comma if needed, then the indent, then the member. The flag first and the indent
 * width carry the state between calls, so an array scope must end before the next member of the
 * enclosing object is written.
 */
#include "corvane/instagram/json_writer.h"

namespace corvane {
namespace instagram2 {

JsonWriter::ArrayScope::~ArrayScope() {
    if (writer_ != nullptr) writer_->closeArray();
}

JsonWriter::JsonWriter(std::ostream& stream_, bool compact_)
    : stream(stream_), compact(compact_), root(nullptr), first(true), indent(0) {
    separator();
    writeIndent();
    stream << '{';
    if (!compact) stream << '\n';
    indent += 2;
    // The separator call above cleared the flag; setting it again keeps a comma from preceding the
    // first member.
    first = true;
    root.reset(new ObjectScope{this});
}

JsonWriter::~JsonWriter() {
    // Writes to the stream, which must therefore outlive the writer.
    closeObject();
}

void JsonWriter::separator() {
    if (first) {
        first = false;
        return;
    }
    stream << ',';
    if (!compact) stream << '\n';
}

void JsonWriter::writeIndent() {
    if (compact) return;
    for (std::int32_t i = 0; i < indent; ++i) stream << ' ';
}

void JsonWriter::keyPrefix(const std::string& key) {
    // An empty key writes the bare value, as array items need. The key goes out unescaped, so the
    // caller escapes it where necessary.
    if (!key.empty()) stream << '"' << key << "\":";
}

JsonWriter::ArrayScope JsonWriter::array(const std::string& key) {
    separator();
    writeIndent();
    stream << '"' << key << "\":";
    if (!compact) {
        stream << '\n';
        writeIndent();
    }
    stream << '[';
    if (!compact) stream << '\n';
    indent += 2;
    first = true;
    return ArrayScope(this);
}

void JsonWriter::closeScope(char bracket) noexcept {
    try {
        indent -= 2;
        if (!compact) {
            stream << '\n';
            writeIndent();
        }
        stream << bracket;
    } catch (...) {
        // A stream set to throw; its state tells the caller.
    }
    // Whatever follows the bracket is a later sibling and needs a comma, even when the closed
    // scope was empty.
    first = false;
}

void JsonWriter::closeArray() noexcept {
    closeScope(']');
}

void JsonWriter::writeString(const std::string& key, const std::string& value) {
    separator();
    writeIndent();
    keyPrefix(key);
    stream << '"' << escape(value) << '"';
}

void JsonWriter::writeNamedString(const std::string& key, const std::string& value) {
    separator();
    writeIndent();
    // Unlike writeString, an empty key is still written, giving "":"value", which keeps the object
    // member valid.
    stream << '"' << key << "\":\"" << escape(value) << '"';
}

void JsonWriter::writeBool(const std::string& key, bool value) {
    separator();
    writeIndent();
    keyPrefix(key);
    stream << (value ? "true" : "false");
}

void JsonWriter::writeNumber(const std::string& key, std::int32_t value) {
    separator();
    writeIndent();
    keyPrefix(key);
    stream << static_cast<int>(value);
}

void JsonWriter::closeObject() noexcept {
    // An empty root marks the object as closed, so the destructor adds no second brace after an
    // explicit close.
    if (!root) return;
    closeScope('}');
    root.reset();
}

std::string JsonWriter::escape(const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            case '"':
                out += "\\\"";
                break;
            case '/':
                out += "\\/";
                break;
            case '\\':
                out += "\\\\";
                break;
            default: {
                // Where char is signed, bytes from 0x80 up would be negative and pass for control
                // characters; unsigned, they are copied unchanged.
                const unsigned char byte = static_cast<unsigned char>(c);
                if (byte < 0x20) {
                    // Raw control bytes are not allowed in JSON strings.
                    out += "\\u00";
                    out += hex[byte >> 4];
                    out += hex[byte & 0x0f];
                } else {
                    out += c;
                }
                break;
            }
        }
    }
    return out;
}

}  // namespace instagram2
}  // namespace corvane
