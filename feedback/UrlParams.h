// The tracking parameters of the web links the application opens: source,
// affiliate, redirect locale and the download flag. One object per process,
// made by the application shell with create(); its texts never change after
// construction, so addParams only reads them. GUI thread.
#pragma once

#include "base/SafeSingleton.h"

#include <QObject>
#include <QString>

namespace Feedback {

class UrlParams : public Base::SafeSingletonWithArgs<UrlParams> {
    Q_OBJECT

public:
    enum Option { LocaleOption = 1, DownloadOption = 2 };
    Q_DECLARE_FLAGS(Options, Option)
    Q_FLAG(Options)

    // `url` followed by the parameters it lacks, after "?" or "&"; values
    // are percent-encoded. Empty without an instance.
    Q_INVOKABLE static QString addParams(const QString& url, Options options = Options());

    QString source() const { return source_; }
    QString locale() const { return locale_; }
    QString affiliate() const { return affiliate_; }

    // The locale as kept: "pt-br", "zh-cn" and "zh-tw" whole (any case),
    // otherwise the first two characters; empty means the system locale.
    static QString normalizeLocale(const QString& locale);

protected:
    UrlParams(const QString& source, const QString& locale, const QString& affiliate);

private:
    QString source_;
    QString locale_;
    QString affiliate_;
};

}  // namespace Feedback

Q_DECLARE_OPERATORS_FOR_FLAGS(Feedback::UrlParams::Options)
