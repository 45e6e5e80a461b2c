/*
 * Language changes take one path: BaseTranslator's constructor scans the folder for language codes
 * and domains, then hands the start code to setCurrentLanguage, which swaps the installed
 * translators, stores the code and emits languageChanged. Translator wraps the codes in a list
 * whose rows match languageCodes() one to one, and a picked row goes back through
 * setCurrentLanguage. The base constructor has to finish first, because the list needs the scanned
 * codes and the language in force.
 */
#include "gui/Translator.h"

#include "base/Shell.h"
#include "gui/ListModelWithIndex.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSettings>
#include <QTranslator>

namespace Gui {

namespace {

const QString localeKey = QStringLiteral("locale");

// Each language under its own name.
const QHash<QString, QString>& nativeNames() {
    // Keys are lower case with an underscore, the form languageCodes() holds. A code with no
    // entry, such as "pt_br", gives an empty name, so a new language file needs a row here.
    static const QHash<QString, QString> names = {
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("ru"), QStringLiteral("Русский")},
        {QStringLiteral("de"), QStringLiteral("Deutsch")},
        {QStringLiteral("fr"), QStringLiteral("Français")},
        {QStringLiteral("it"), QStringLiteral("Italiano")},
        {QStringLiteral("nl"), QStringLiteral("Nederlands")},
        {QStringLiteral("sv"), QStringLiteral("Svenska")},
        {QStringLiteral("es"), QStringLiteral("Español")},
        {QStringLiteral("da"), QStringLiteral("Dansk")},
        {QStringLiteral("pt"), QStringLiteral("Português")},
        {QStringLiteral("no"), QStringLiteral("Norsk")},
        {QStringLiteral("he"), QStringLiteral("עברית")},
        {QStringLiteral("ja"), QStringLiteral("日本語")},
        {QStringLiteral("ar"), QStringLiteral("العربية")},
        {QStringLiteral("fi"), QStringLiteral("Suomi")},
        {QStringLiteral("el"), QStringLiteral("ελληνικά")},
        {QStringLiteral("mt"), QStringLiteral("Malti")},
        {QStringLiteral("tr"), QStringLiteral("Türkçe")},
        {QStringLiteral("hr"), QStringLiteral("Hrvatski jezik")},
        {QStringLiteral("zh"), QStringLiteral("中文（简体）")},
        {QStringLiteral("zh_tw"), QStringLiteral("中文（繁体字）")},
        {QStringLiteral("ur"), QStringLiteral("اردو")},
        {QStringLiteral("hi"), QStringLiteral("हिन्दी")},
        {QStringLiteral("th"), QStringLiteral("ไทย")},
        {QStringLiteral("ko"), QStringLiteral("한국어")},
        {QStringLiteral("lt"), QStringLiteral("Lietuvių kalba")},
        {QStringLiteral("pl"), QStringLiteral("Język polski")},
        {QStringLiteral("hu"), QStringLiteral("Magyar")},
        {QStringLiteral("et"), QStringLiteral("Eesti keel")},
        {QStringLiteral("lv"), QStringLiteral("Latviešu valoda")},
        {QStringLiteral("fo"), QStringLiteral("Føroyskt")},
        {QStringLiteral("sq"), QStringLiteral("Gjuha shqipe")},
        {QStringLiteral("ro"), QStringLiteral("Limba română")},
        {QStringLiteral("cs"), QStringLiteral("Čeština")},
        {QStringLiteral("sk"), QStringLiteral("Slovenčina")},
        {QStringLiteral("sl"), QStringLiteral("Slovenščina")},
        {QStringLiteral("yi"), QStringLiteral("ייִדיש")},
        {QStringLiteral("sr"), QStringLiteral("Српски језик")},
        {QStringLiteral("mk"), QStringLiteral("Македонски јазик")},
        {QStringLiteral("bg"), QStringLiteral("Български език")},
        {QStringLiteral("uk"), QStringLiteral("Українська мова")},
        {QStringLiteral("be"), QStringLiteral("Беларуская мова")},
    };
    return names;
}

constexpr QDir::Filters fileFilters = QDir::Files | QDir::Readable | QDir::NoDotAndDotDot;

}  // namespace

// These tags use a hyphen, while languageCodes() uses an underscore ("zh-tw" against "zh_tw"), so
// the two cannot be compared directly.
const QStringList& regionLanguageTags() {
    static const QStringList tags = {QStringLiteral("pt-br"), QStringLiteral("zh-cn"),
                                     QStringLiteral("zh-tw")};
    return tags;
}

BaseTranslator::BaseTranslator(const QString& filePrefix, const QString& locale)
    : translationFolder_(QCoreApplication::applicationDirPath()), filePrefix_(filePrefix) {
    translationFolder_.cd(QStringLiteral("translation"));

    // Index 0 has to stay the empty code: it lets the system choice pass the contains check and
    // matches the list's first row.
    languageCodes_.append(QString());
    const QStringList languageFiles = translationFolder_.entryList(
        {filePrefix + QStringLiteral("_??.qm"), filePrefix + QStringLiteral("_??_??.qm")},
        fileFilters);
    for (const QString& file : languageFiles) {
        const QString baseName = QFileInfo(file).completeBaseName();
        // "app_de" splits in two and gives "de"; "app_zh_TW" splits in three and gives "zh_tw".
        // The count holds only for a prefix without an underscore of its own.
        const int length = baseName.split(QLatin1Char('_')).size() == 3 ? 5 : 2;
        languageCodes_.append(baseName.right(length).toLower());
    }

    // The English file decides whether a domain exists: "app_en.qm" yields "app", and a domain
    // without one gets no translator.
    for (const QString& file :
         translationFolder_.entryList({QStringLiteral("*_en.qm")}, fileFilters))
        translationDomains_.append(
            QFileInfo(file).completeBaseName().remove(QStringLiteral("_en")));
    installedTranslators_.reserve(static_cast<size_t>(translationDomains_.size()));

    const QString start = locale.isEmpty() ? QSettings().value(localeKey).toString() : locale;
    // Forced, because currentLanguage_ is still empty and an empty start code would otherwise
    // count as unchanged and install nothing. During construction this virtual call runs
    // BaseTranslator's own version.
    setCurrentLanguage(start, true);
}

BaseTranslator::~BaseTranslator() = default;

void BaseTranslator::setCurrentLanguage(const QString& language, bool force) {
    if (language == currentLanguage_ && !force) return;
    if (!languageCodes_.contains(language)) {
        const QString english = QStringLiteral("en");
        // Recurses once at most, since "en" is known to be offered here. Without "en" nothing
        // changes, not even the stored setting.
        if (languageCodes_.contains(english)) setCurrentLanguage(english, force);
        return;
    }

    QSettings settings;
    // Qt asks the newest translator first and then the older ones, so one left installed would
    // fill gaps with text in the former language.
    for (QTranslator* translator : installedTranslators_)
        QCoreApplication::removeTranslator(translator);
    // Stores the code rather than the locale it resolves to, so an empty choice follows the system
    // again on the next start.
    settings.setValue(localeKey, language);

    QString localeName = language;
    if (localeName.isEmpty()) {
        const QStringList uiLanguages = QLocale::system().uiLanguages();
        localeName = uiLanguages.isEmpty() ? QLocale::system().name() : uiLanguages.first();
    }
    installedTranslators_.clear();

    const QLocale chosen(localeName);
    // The default locale takes its country from Base::systemCountry, while the file names below
    // still come from `chosen`.
    QLocale::setDefault(QLocale(chosen.language(), chosen.script(), Base::systemCountry(false)));
    logger_.write(2, "Using locale " + chosen.name().toStdString());

    const QString folder = translationFolder_.absolutePath();
    const QString name = chosen.name().toLower();
    for (const QString& domain : translationDomains_) {
        auto* translator = new QTranslator(this);
        const QString stem = domain + QLatin1Char('_');
        // For "de" the name is "de_de", so a domain "app" is tried as "app_de_de", "app_de" and
        // "app_en", ending at the first that loads.
        if (!translator->load(stem + name, folder) &&
            !translator->load(stem + name.left(2), folder))
            translator->load(stem + QStringLiteral("en"), folder);
        QCoreApplication::installTranslator(translator);
        installedTranslators_.push_back(translator);
    }

    // Set before the signal, so a listener reads the new code. QML bindings that read emptyStr are
    // evaluated again on this signal, which refreshes their translated text.
    currentLanguage_ = language;
    emit languageChanged();
}

void Translator::create(const QString& filePrefix, const QString& locale) {
    QPointer<BaseTranslator>& object = holder();
    if (object) return;
    object = new MakeSharedHelper<Translator>(filePrefix, locale);
    qAddPostRoutine(&BaseTranslator::release);
}

Translator* Translator::instance() {
    return qobject_cast<Translator*>(BaseTranslator::instance());
}

Translator::Translator(const QString& filePrefix, const QString& locale)
    : BaseTranslator(filePrefix, locale) {
    QVariantList entries;
    const QStringList codes = languageCodes();
    for (const QString& code : codes) {
        entries.append(code.isEmpty() ? tr("System", "language") : nativeNames().value(code));
    }
    languageList_ = new ListModelWithIndex(entries);
    connect(
        languageList_, &ListModelWithIndex::indexChanged, languageList_,
        [this] {
            const int index = languageList_->index();
            const QStringList codes = languageCodes();
            // An index outside the codes, such as -1, is ignored. The current language ends in
            // setCurrentLanguage's early return, which keeps setIndex from looping back.
            if (index >= 0 && index < codes.size()) setCurrentLanguage(codes.at(index), false);
        },
        Qt::DirectConnection);
    languageList_->setIndex(codes.indexOf(currentLanguage()));
}

Translator::~Translator() {
    // Made without a parent, so it is freed here; its deletion also ends the connection whose
    // lambda uses this object.
    delete languageList_;
}

QObject* Translator::languageList() const {
    return languageList_;
}

void Translator::onLanguageChanged() {
    languageList_->setIndex(languageCodes().indexOf(currentLanguage()));
}

}  // namespace Gui
