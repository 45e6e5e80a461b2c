/*
 * Keeps the link texts given at construction and appends them to addresses on request. Whether
 * source or affiliate is already present is judged by searching the whole address for "source=" or
 * "affiliate=", so a match anywhere in it suppresses the addition.
 */
#include "feedback/UrlParams.h"

#include "base/TextEncoding.h"

#include <QLocale>
#include <QStringList>
#include <QUrl>

namespace Feedback {

UrlParams::UrlParams(const QString& source, const QString& locale, const QString& affiliate)
    : source_(source), locale_(normalizeLocale(locale)), affiliate_(affiliate) {}

QString UrlParams::normalizeLocale(const QString& locale) {
    static const QStringList wholeCodes = {QStringLiteral("pt-br"), QStringLiteral("zh-cn"),
                                           QStringLiteral("zh-tw")};
    const QString given = locale.isEmpty() ? QLocale::system().name() : locale;
    for (const QString& code : wholeCodes) {
        if (given.compare(code, Qt::CaseInsensitive) == 0) return given;
    }
    // "de_DE" from the system becomes "de". A whole code matched above keeps the case it was given
    // in, so "PT-BR" stays "PT-BR".
    return given.left(2);
}

QString UrlParams::addParams(const QString& url, Options options) {
    const UrlParams* self = instance();
    if (!self) return QString();
    QStringList params;
    if (!url.contains(QLatin1String("source=")))
        params << QStringLiteral("source=%1").arg(Base::percentEncoded(self->source_));
    if (!self->affiliate_.isEmpty() && !url.contains(QLatin1String("affiliate=")))
        params << QStringLiteral("affiliate=%1").arg(Base::percentEncoded(self->affiliate_));
    if (options.testFlag(LocaleOption) && !self->locale_.isEmpty() &&
        self->locale_ != QLatin1String("en"))
        params << QStringLiteral("redirect-locale=%1").arg(Base::percentEncoded(self->locale_));
    if (options.testFlag(DownloadOption)) params << QStringLiteral("download=true");
    if (params.isEmpty()) return url;
    // The first separator depends on an existing query: "page?a=1" goes on with "&", "page" with
    // "?".
    const QChar first = url.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
    return url + first + params.join(QLatin1Char('&'));
}

}  // namespace Feedback
