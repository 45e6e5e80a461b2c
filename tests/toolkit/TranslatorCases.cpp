// The translator's cases. Their translation files stand beside the test
// executable, a folder every process of this executable shares: CTest runs
// them one at a time.
#include "gui/Translator.h"

#include "gui/ListModelWithIndex.h"
#include "gui/QmlModule.h"

#include "support/LogCapture.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <boost/optional/optional_io.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPointer>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSettings>
#include <QSignalSpy>
#include <QTranslator>

#include <memory>

namespace {

// Looks a message up in the context "probe", the one makeQm writes into its files. Without a
// matching translation Qt returns the source text itself, so a file that was not loaded shows as
// the bare key.
QString probe(const char* source) {
    return QCoreApplication::translate("probe", source);
}

// Gives a test an empty translation folder setup and empty settings. A test first writes its
// files, then calls create, which reads them; the checks then ask the single shared instance.
class TranslatorTest : public ::testing::Test {
protected:
    // The second path is built from the first, so executableFolder_ has to stay declared before
    // translationFolder_. Files are cleared here as well as at the end, since a run that was
    // broken off may have left some behind, and a stored locale from an earlier test would change
    // the starting language.
    TranslatorTest()
        : executableFolder_(QCoreApplication::applicationDirPath()),
          translationFolder_(executableFolder_ + QStringLiteral("/translation")) {
        clearFiles();
        QSettings().clear();
    }
    // The translator goes before its files, because a loaded QTranslator may still have its file
    // mapped. Releasing is also fine after a test has done so itself.
    ~TranslatorTest() override {
        Gui::BaseTranslator::release();
        clearFiles();
    }

    // A real translation file `<baseName>.qm` in `folder`: the message
    // "which" and the message named after the file's domain (its name up to
    // the first "_") both translate to the file's base name.
    void makeQm(const QString& folder, const QString& baseName) {
        // Creates the folder when it is missing. Whether the translation folder exists decides
        // where the translator searches, so it must not be created for tests that rely on the
        // executable's folder.
        QDir().mkpath(folder);
        // "alpha_de_de" gives the domain "alpha".
        const QString domain = baseName.section(QLatin1Char('_'), 0, 0);
        // The source file goes to the scratch folder, which leaves the searched folder with
        // nothing but compiled files.
        const QString ts = QString::fromStdString(scratch_.file(baseName.toStdString() + ".ts"));
        QFile file(ts);
        // A failed assertion leaves this helper, not the test that called it; the test runs on and
        // reports its own failures too.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n"
                                  "<TS version=\"2.1\"><context><name>probe</name>"
                                  "<message><source>which</source><translation>%1</translation>"
                                  "</message><message><source>%2</source>"
                                  "<translation>%1</translation></message></context></TS>\n")
                       .arg(baseName, domain)
                       .toUtf8());
        // Closing writes out the buffered text, which the separate lrelease process has to find
        // complete.
        file.close();
        QProcess lrelease;
        lrelease.start(QStringLiteral(LRELEASE_PATH),
                       {QStringLiteral("-silent"), ts, QStringLiteral("-qm"),
                        folder + QLatin1Char('/') + baseName + QStringLiteral(".qm")});
        // Also false when the tool could not be started, so a wrong path ends here and not at the
        // exit code.
        ASSERT_TRUE(lrelease.waitForFinished(30000));
        ASSERT_EQ(lrelease.exitCode(), 0) << lrelease.readAllStandardError().toStdString();
    }
    void makeTranslations(const QStringList& baseNames) {
        for (const QString& name : baseNames) makeQm(translationFolder_, name);
    }

    // An absent entry and one stored as empty both read as an empty string; a test that has to
    // tell them apart asks QSettings::contains as well.
    static QString storedLocale() { return QSettings().value(QStringLiteral("locale")).toString(); }

    const QString executableFolder_;
    const QString translationFolder_;

private:
    // Covers both places a test may write to. In the executable's folder just the "*.qm" files go,
    // since the test program itself lives there.
    void clearFiles() {
        QDir(translationFolder_).removeRecursively();
        QDir executable(executableFolder_);
        for (const QString& name : executable.entryList({QStringLiteral("*.qm")}, QDir::Files))
            executable.remove(name);
    }

    corvane_test::ScratchFolder scratch_{"gui-translations"};
};

TEST_F(TranslatorTest, LanguageCodesAndNativeNamesFromTheFiles) {
    makeTranslations({"prefix_de", "prefix_zh", "prefix_zh_tw", "prefix_pt_br", "other_fr"});
    // No argument and no stored locale: the start falls through to the system language, whose code
    // is the empty string.
    Gui::Translator::create(QStringLiteral("prefix"), QString());
    Gui::Translator* translator = Gui::Translator::instance();
    ASSERT_NE(translator, nullptr);
    // The empty code stands first and the rest are sorted. "other_fr" adds no "fr", because its
    // name does not begin with the prefix given to create.
    EXPECT_EQ(translator->languageCodes(), QStringList({"", "de", "pt_br", "zh", "zh_tw"}));
    auto* list = qobject_cast<Gui::ListModelWithIndex*>(translator->languageList());
    ASSERT_NE(list, nullptr);
    // Names stand in the order of the codes, so one index serves both lists. The entry for "pt_br"
    // is blank but keeps its place; dropping it would shift the Chinese entries.
    EXPECT_EQ(list->list(),
              QStringList({"System", "Deutsch", "", "中文（简体）", "中文（繁体字）"}));
    // No "*_en.qm": no domains, and the system language stands.
    EXPECT_TRUE(translator->translationDomains().isEmpty());
    EXPECT_EQ(translator->currentLanguage(), QString());
    EXPECT_EQ(list->index(), 0);
}

TEST_F(TranslatorTest, EachDomainLoadsItsMostSpecificFileInDomainOrder) {
    makeTranslations({"app_en", "app_de", "alpha_en", "alpha_de", "alpha_de_de", "beta_en",
                      "beta_de", "gamma_en"});
    // Has to exist before create, which writes the record while it picks the language.
    corvane_test::LogCapture log;
    Gui::Translator::create(QStringLiteral("app"), QStringLiteral("de"));
    const auto records = log.records();
    // Stops before the indexing below if nothing was logged.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "Using locale de_DE");
    EXPECT_EQ(records[0].severity, 2);
    EXPECT_EQ(records[0].channel, std::string("app_Gui"));
    EXPECT_EQ(records[0].class_name, std::string("BaseTranslator"));
    Gui::Translator* translator = Gui::Translator::instance();
    ASSERT_NE(translator, nullptr);
    // Domains come from the "*_en.qm" files and are sorted by name, whatever the order in which
    // the files were made.
    EXPECT_EQ(translator->translationDomains(), QStringList({"alpha", "app", "beta", "gamma"}));
    // "de" resolves to de_DE, so the file for language and country wins over "alpha_de". Beta has
    // just the language file, and gamma, with no German at all, falls back to English.
    EXPECT_EQ(probe("alpha"), QStringLiteral("alpha_de_de"));
    EXPECT_EQ(probe("beta"), QStringLiteral("beta_de"));
    EXPECT_EQ(probe("gamma"), QStringLiteral("gamma_en"));
    EXPECT_EQ(probe("app"), QStringLiteral("app_de"));
    // The translator installed last answers first: gamma's.
    EXPECT_EQ(probe("which"), QStringLiteral("gamma_en"));
    // Choosing a language also changes the default QLocale, which number and date formatting draws
    // on.
    EXPECT_EQ(QLocale().language(), QLocale::German);
}

TEST_F(TranslatorTest, LocaleArgumentBeatsTheSettingAndIsStored) {
    makeTranslations({"app_en", "app_de", "app_fr"});
    QSettings().setValue(QStringLiteral("locale"), QStringLiteral("fr"));
    Gui::Translator::create(QStringLiteral("app"), QStringLiteral("de"));
    EXPECT_EQ(Gui::Translator::instance()->currentLanguage(), QStringLiteral("de"));
    EXPECT_EQ(storedLocale(), QStringLiteral("de"));

    // The next start without an argument takes the setting.
    Gui::BaseTranslator::release();
    // The first start has overwritten the setting with "de", so "fr" is put back before the second
    // one.
    QSettings().setValue(QStringLiteral("locale"), QStringLiteral("fr"));
    Gui::Translator::create(QStringLiteral("app"), QString());
    EXPECT_EQ(Gui::Translator::instance()->currentLanguage(), QStringLiteral("fr"));
    EXPECT_EQ(probe("app"), QStringLiteral("app_fr"));
}

TEST_F(TranslatorTest, UnknownCodeBecomesEnglish) {
    makeTranslations({"app_en", "app_de"});
    // The known codes are "", "de" and "en". "xx" is replaced before it is stored, so the setting
    // does not keep the bad code.
    Gui::Translator::create(QStringLiteral("app"), QStringLiteral("xx"));
    Gui::Translator* translator = Gui::Translator::instance();
    EXPECT_EQ(translator->currentLanguage(), QStringLiteral("en"));
    EXPECT_EQ(storedLocale(), QStringLiteral("en"));
    EXPECT_EQ(probe("app"), QStringLiteral("app_en"));
}

TEST_F(TranslatorTest, UnknownCodeWithoutEnglishChangesNothing) {
    makeTranslations({"app_de", "app_fr"});
    Gui::Translator::create(QStringLiteral("app"), QStringLiteral("de"));
    Gui::Translator* translator = Gui::Translator::instance();
    // Attached after create, so that the change made at the start is not counted.
    QSignalSpy changed(translator, &Gui::BaseTranslator::languageChanged);
    // Even force does not push an unknown code through when there is no English to replace it.
    translator->setCurrentLanguage(QStringLiteral("xx"), true);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(translator->currentLanguage(), QStringLiteral("de"));
    EXPECT_EQ(storedLocale(), QStringLiteral("de"));
}

TEST_F(TranslatorTest, SystemIsStoredEmptyAndFollowsTheUserInterfaceLanguage) {
    // This process's system language is French (see main).
    makeTranslations({"app_en", "app_de", "app_fr"});
    // Starting in German makes the step to the system language a real change that has to load
    // other files.
    Gui::Translator::create(QStringLiteral("app"), QStringLiteral("de"));
    Gui::Translator* translator = Gui::Translator::instance();
    translator->setCurrentLanguage(QString());
    EXPECT_EQ(translator->currentLanguage(), QString());
    // storedLocale alone could not show that the empty value was really written.
    EXPECT_TRUE(QSettings().contains(QStringLiteral("locale")));
    EXPECT_EQ(storedLocale(), QString());
    EXPECT_EQ(probe("app"), QStringLiteral("app_fr"));
    EXPECT_EQ(QLocale().language(), QLocale::French);
}

TEST_F(TranslatorTest, SameLanguageAgainOnlyWithForce) {
    makeTranslations({"app_en", "app_de"});
    Gui::Translator::create(QStringLiteral("app"), QStringLiteral("de"));
    Gui::Translator* translator = Gui::Translator::instance();
    QSignalSpy changed(translator, &Gui::BaseTranslator::languageChanged);
    // Taken as a baseline, so the checks below compare growth and do not depend on how many
    // translators one load creates.
    const int translators = translator->findChildren<QTranslator*>().size();
    translator->setCurrentLanguage(QStringLiteral("de"));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(translator->findChildren<QTranslator*>().size(), translators);
    translator->setCurrentLanguage(QStringLiteral("de"), true);
    EXPECT_EQ(changed.count(), 1);
    // New translators for every domain; the old ones are removed from the
    // application but stay children until the end.
    EXPECT_EQ(translator->findChildren<QTranslator*>().size(), 2 * translators);
    EXPECT_EQ(probe("app"), QStringLiteral("app_de"));
}

TEST_F(TranslatorTest, WithoutTranslationFolderTheExecutablesFolderIsSearched) {
    // makeTranslations is avoided here because it would create the translation folder, which the
    // fixture has just removed.
    makeQm(executableFolder_, QStringLiteral("solo_en"));
    makeQm(executableFolder_, QStringLiteral("solo_de"));
    Gui::Translator::create(QStringLiteral("solo"), QStringLiteral("de"));
    Gui::Translator* translator = Gui::Translator::instance();
    EXPECT_EQ(translator->translationFolder().absolutePath(),
              QDir(executableFolder_).absolutePath());
    EXPECT_EQ(translator->languageCodes(), QStringList({"", "de", "en"}));
    EXPECT_EQ(probe("solo"), QStringLiteral("solo_de"));
}

TEST_F(TranslatorTest, LanguageListPicksLanguages) {
    makeTranslations({"app_en", "app_de", "app_fr"});
    Gui::Translator::create(QStringLiteral("app"), QStringLiteral("de"));
    Gui::Translator* translator = Gui::Translator::instance();
    auto* list = qobject_cast<Gui::ListModelWithIndex*>(translator->languageList());
    ASSERT_NE(list, nullptr);
    // The codes are "", "de", "en" and "fr", so "de" has index 1, "en" 2 and "fr" 3, matching the
    // names in the list.
    const QStringList codes = translator->languageCodes();
    EXPECT_EQ(list->list(), QStringList({"System", "Deutsch", "English", "Français"}));
    EXPECT_EQ(list->index(), codes.indexOf("de"));

    // Moving the list to index 3 is enough: the translator follows it, and stores the choice as if
    // it had been set directly.
    list->setIndex(codes.indexOf("fr"));
    EXPECT_EQ(translator->currentLanguage(), QStringLiteral("fr"));
    EXPECT_EQ(storedLocale(), QStringLiteral("fr"));

    // A direct write switches the language; nothing moves the list.
    ASSERT_TRUE(translator->setProperty("currentLanguage", QStringLiteral("en")));
    EXPECT_EQ(translator->currentLanguage(), QStringLiteral("en"));
    // The list still points at 3 while the language is English; the two agree again after
    // onLanguageChanged below.
    EXPECT_EQ(list->index(), codes.indexOf("fr"));

    // No entry chosen: no language change.
    list->setIndex(-1);
    EXPECT_EQ(translator->currentLanguage(), QStringLiteral("en"));

    ASSERT_TRUE(QMetaObject::invokeMethod(translator, "onLanguageChanged"));
    EXPECT_EQ(list->index(), codes.indexOf("en"));
}

TEST_F(TranslatorTest, QmlSeesTheOneTranslatorAndNeverDeletesIt) {
    makeTranslations({"app_en", "app_de"});
    Gui::Translator::create(QStringLiteral("app"), QStringLiteral("de"));
    // The QPointer turns null when the object is deleted, which lets the test tell who deleted it
    // and when.
    QPointer<Gui::Translator> translator = Gui::Translator::instance();
    {
        // The inner block ends the engine's life before the check. An engine that owned the
        // singleton would delete it at that point.
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(
            "import QtQml 2.15\nimport corvane.gui 1.0\n"
            "QtObject { property string language: Translator.currentLanguage;"
            " property int entries: Translator.languageList.list.length }",
            QUrl());
        // The caller owns what create returns, and gets null when the QML has errors. Declared
        // last, the object is destroyed before the component and the engine.
        std::unique_ptr<QObject> object(component.create());
        ASSERT_TRUE(object) << component.errorString().toStdString();
        EXPECT_EQ(object->property("language").toString(), QStringLiteral("de"));
        // The system entry, German and English.
        EXPECT_EQ(object->property("entries").toInt(), 3);
    }
    EXPECT_FALSE(translator.isNull());
    Gui::BaseTranslator::release();
    EXPECT_TRUE(translator.isNull());
    EXPECT_EQ(Gui::Translator::instance(), nullptr);
}

TEST(RegionLanguageTags, KeptWhole) {
    // These tags are lower case with a hyphen, while the codes taken from file names use an
    // underscore, as in "zh_tw".
    EXPECT_EQ(Gui::regionLanguageTags(), QStringList({"pt-br", "zh-cn", "zh-tw"}));
}

}  // namespace
