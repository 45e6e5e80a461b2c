// The interface language. BaseTranslator finds the translation files in the
// "translation" folder beside the executable (or the executable's folder
// without one), installs one translator per translation domain (each
// "<domain>_en.qm") for the chosen language, sets the default locale and
// remembers the choice under the setting "locale". Translator adds the list
// of offered languages by their native names, which switches the language
// when an entry is picked.
//
// One object per process, made by Translator::create after the application
// object and destroyed with it. GUI thread.
#pragma once

#include "base/Log.h"
#include "base/SafeSingleton.h"
#include "gui/GuiChannel.h"

#include <QDir>
#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

class QTranslator;

namespace Gui {

class ListModelWithIndex;

// Region-qualified language tags that are kept whole where a language
// travels as a tag ("pt-br", "zh-cn", "zh-tw").
const QStringList& regionLanguageTags();

class BaseTranslator : public Base::SafeSingletonWithArgs<BaseTranslator> {
    Q_OBJECT
    Q_PROPERTY(QString emptyStr READ emptyStr NOTIFY languageChanged)
    Q_PROPERTY(QString currentLanguage READ currentLanguage WRITE setCurrentLanguage NOTIFY
                   languageChanged)

public:
    // The code in force ("de", "zh_tw"); empty for the system's language.
    QString currentLanguage() const { return currentLanguage_; }
    // Switches the language unless it is the current one (force redoes it).
    // An unknown code becomes "en" when that is offered, and is ignored
    // otherwise.
    virtual void setCurrentLanguage(const QString& language, bool force = false);
    QString emptyStr() const { return QString(); }

    // The empty code first, then one per language file, in file order.
    QStringList languageCodes() const { return languageCodes_; }
    QStringList translationDomains() const { return translationDomains_; }
    QDir translationFolder() const { return translationFolder_; }

signals:
    void languageChanged();

protected:
    // `locale` (a code) beats the stored setting; both may be empty.
    BaseTranslator(const QString& filePrefix, const QString& locale);
    ~BaseTranslator() override;

private:
    QDir translationFolder_;
    QString filePrefix_;
    QStringList translationDomains_;
    QString currentLanguage_;
    std::vector<QTranslator*> installedTranslators_;
    QStringList languageCodes_;
    Base::Logger<GuiChannel, BaseTranslator, false, false> logger_;
};

class Translator : public BaseTranslator {
    Q_OBJECT
    Q_PROPERTY(QObject* languageList READ languageList CONSTANT)

public:
    // Makes the process's translator unless one lives.
    static void create(const QString& filePrefix, const QString& locale);
    // Null before create and after the application object ended.
    static Translator* instance();

    // "System", then each code's native name (empty for an unknown code);
    // its index follows the language picked through it.
    QObject* languageList() const;

protected slots:
    // Points the list at the current language; nothing connects it.
    void onLanguageChanged();

protected:
    Translator(const QString& filePrefix, const QString& locale);
    ~Translator() override;

private:
    ListModelWithIndex* languageList_;
};

}  // namespace Gui
