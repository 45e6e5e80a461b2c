// Texts between QString and the encodings that the libraries under the Qt
// side and web addresses take: UTF-8 bytes in a std::string, and
// percent-encoding.
#pragma once

#include <QString>
#include <QUrl>

#include <string>

namespace Base {

inline std::string utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

inline QString fromUtf8(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size()));
}

// Every byte of the UTF-8 text but the unreserved characters as "%XX".
inline QString percentEncoded(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

}  // namespace Base
