// Outside text through the emoji splitter, both matchers and the version
// reader. Every emoji found must be listed text that matches itself whole.
#include "base/Emoji.h"
#include "base/Version.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (const std::string& found : Emoji::split(bytes)) {
        const QString text = QString::fromStdString(found);
        int length = 0;
        const Emoji::Entry* entry =
            Emoji::matchSequence(text.constData(), text.constData() + text.size(), &length);
        if (!entry || entry->text != text || length != text.size()) std::abort();
    }

    const QString text = QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size()));
    for (int i = 0; i < text.size(); ++i) {
        int length = -1;
        if (Emoji::matchSequence(text.constData() + i, text.constData() + text.size(), &length) &&
            (length < 1 || length > text.size() - i))
            std::abort();
        if (Emoji::matchEmoticon(text.constData() + i, text.constData() + text.size(), &length) &&
            (length < 2 || length > 3))
            std::abort();
    }

    // Order is strict: never both ways, never against itself.
    const QString other = QStringLiteral("2.1.0.7");
    if (Base::Version::isLess(text, text)) std::abort();
    if (Base::Version::isLess(text, other) && Base::Version::isLess(other, text)) std::abort();
    // The short form reads back as the same first three parts.
    const QString minimized = Base::Version::minimize(text);
    if (Base::Version::minimize(minimized) != minimized) std::abort();
    return 0;
}
