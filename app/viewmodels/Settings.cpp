/*
 * Holds the user's slideshow and output choices, stores changes in QSettings and hands the engine
 * those that shape the slideshow. Quality, aspect and format are kept only as positions in three
 * list models; getters translate a position through a constant table, and kRules then gives the
 * format's preset, extension, frame size and codecs. The constructor builds the lists, restores
 * the stored state and only then connects the handlers. After that, a format change refits the
 * aspect list, may impose quality and aspect, and reaches the engine through the aspect handler
 * and apply().
 */
#include "app/viewmodels/Settings.h"

#include "app/viewmodels/StoredSettings.h"
#include "apputils/ProxyViewModel.h"

#include "base/FileSystem.h"
#include "base/Platform.h"
#include "base/SettingsFile.h"

#include <corvane/media_settings.h>

#include <QSettings>
#include <QStandardPaths>

#include <cmath>
#include <iterator>
#include <string>

namespace ViewModel {

namespace {

const QString kOutputFolderKey = QStringLiteral("Settings/outputFolder");
const QString kSlideshowNameKey = QStringLiteral("Settings/slideshowName");
const QString kNeedClarifyKey = QStringLiteral("Settings/needClarify");
const QString kSoundEnabledKey = QStringLiteral("Settings/soundEnabled");
const QString kQualityKey = QStringLiteral("Settings/quality");
const QString kAspectKey = QStringLiteral("Settings/aspect");
const QString kFormatKey = QStringLiteral("Settings/format");

// The gap between 1.0 and the next double. A new duration this close to the current one counts as
// unchanged; above 2 seconds that amounts to exact equality, as doubles there lie further apart.
constexpr double kEpsilon = 2.220446049250313e-16;

// Positions here are positions in the quality list, so the order must match the texts given to
// that list in the constructor.
constexpr Settings::Quality kQualities[] = {Settings::LowQuality, Settings::MediumQuality,
                                            Settings::HighQuality};
// Runs parallel to kAspectTexts. The 1 : 2 entry has to stay last, because a shorter list is made
// by cutting entries off the end. Values are looked up with ==, so a rule's imposed aspect must be
// the same double as its entry here.
constexpr double kAspects[] = {16.0 / 9.0, 4.0 / 3.0, 1.0 / 2.0};
// The entries of the aspect list; a format whose lists are open offers the
// first kLandscapeAspects of them.
const char* const kAspectTexts[] = {"16 : 9", "4 : 3", "1 : 2"};
constexpr int kLandscapeAspects = 2;
// The order must match the texts of the format list. UHDFormat is last because its text is added
// only on some architectures; leaving it out then shifts no other position.
constexpr Settings::Format kFormats[] = {
    Settings::WindowsFormat, Settings::MacFormat,     Settings::IPhoneFormatVertical,
    Settings::IPadFormat,    Settings::YouTubeFormat, Settings::FacebookFormat,
    Settings::UHDFormat};

constexpr Settings::Quality kDefaultQuality = Settings::MediumQuality;
// Has to equal an entry among the first kLandscapeAspects of kAspects, since select() falls back
// to it by lookup.
constexpr double kDefaultAspect = 4.0 / 3.0;

Settings::Format defaultFormat() {
    return Base::Platform::isWindows() ? Settings::WindowsFormat : Settings::MacFormat;
}

// What a format turns into. An `aspect` of 0 reads the aspect list; a
// `height` of 0 takes the quality's height; presets[0..2] are Low, Medium, High.
struct FormatRule {
    Settings::Format format;
    const char* extension;
    const char* presets[3];
    // When positive, this overrides the aspect list in outputAspect().
    double aspect;
    // Choosing such a format moves the quality list to High and the aspect list to the rule's
    // aspect.
    bool imposes;
    // Also decides the length of the aspect list: two entries when true, all three when false.
    bool listsEnabled;
    int height;
    const char* videoCodec;
    const char* audioCodec;
};

constexpr int kHeightFromWidth = -1;  // 3840 wide, made even
constexpr double kSixteenNine = 16.0 / 9.0;

// clang-format off
const FormatRule kRules[] = {
    {Settings::WindowsFormat, ".avi", {"windows-low", "windows-medium", "windows-high"}, 0, false, true, 0, "MPEG4", "MP3"},
    {Settings::MacFormat, ".mp4", {"mac-low", "mac-medium", "mac-high"}, 0, false, true, 0, "H264", "AAC"},
    {Settings::IPhoneFormatVertical, ".m4v", {"iphone2021vertical", "iphone2021vertical", "iphone2021vertical"}, 0.5, true, false, 1920, "H264", "AAC"},
    {Settings::IPadFormat, ".m4v", {"ipad2021", "ipad2021", "ipad2021"}, 4.0 / 3.0, true, false, 1080, "H264", "AAC"},
    {Settings::YouTubeFormat, ".mp4", {"tube-low", "tube-medium", "tube-high"}, 0, false, true, 0, "H264", "AAC"},
    {Settings::FacebookFormat, ".mp4", {"tube-low", "tube-medium", "tube-high"}, 0, false, true, 0, "H264", "AAC"},
    {Settings::UHDFormat, ".mp4", {"mac-4k", "mac-4k", "mac-4k"}, kSixteenNine, true, false, kHeightFromWidth, "H264", "AAC"},
    {Settings::IPhone8Format, ".m4v", {"iphone8", "iphone8", "iphone8"}, kSixteenNine, true, false, 720, "H264", "AAC"},
    {Settings::IPhoneXFormat, ".m4v", {"iphoneX", "iphoneX", "iphoneX"}, 2.0, true, false, 720, "H264", "AAC"},
    {Settings::IPhoneFormat, ".m4v", {"iphone2021", "iphone2021", "iphone2021"}, 2.0, false, false, 720, "H264", "AAC"},
};
// clang-format on

const FormatRule& ruleOf(Settings::Format format) {
    for (const FormatRule& rule : kRules)
        if (rule.format == format) return rule;
    // A format without a row is treated as MacFormat, so that row must stay second.
    return kRules[1];
}

// The position of `value` in `table`, or -1.
template <class T, std::size_t N>
int positionOf(const T (&table)[N], T value) {
    for (std::size_t i = 0; i < N; ++i)
        if (table[i] == value) return static_cast<int>(i);
    return -1;
}

// The entry at the list's position, or `fallback` without a selection.
template <class T, std::size_t N>
T entryAt(const T (&table)[N], const Gui::ListModelWithIndex* list, T fallback) {
    const int index = list ? list->index() : -1;
    // Covers a null list, no selection and a position past the table alike.
    return index >= 0 && index < static_cast<int>(N) ? table[index] : fallback;
}

// Selects the position of `value`, or of `fallback` when the list has no
// entry for it.
template <class T, std::size_t N>
void select(Gui::ListModelWithIndex* list, const T (&table)[N], T value, T fallback) {
    int position = positionOf(table, value);
    // The list can be shorter than its table. A stored UHDFormat has position 6, but where the
    // list offers only six formats that is out of range and the fallback is selected. The fallback
    // itself must be in both the table and the list, as it is not checked again.
    if (position < 0 || position >= list->list().size()) position = positionOf(table, fallback);
    list->setIndex(position);
}

void store(const QString& key, const QVariant& value) {
    QSettings().setValue(key, value);
}

// A stored enum value as int; one that does not convert counts as 0.
int storedInt(const QSettings& settings, const QString& key, int fallback) {
    bool ok = false;
    const int value = settings.value(key, fallback).toInt(&ok);
    // The fallback serves only a missing key. A number that converts but matches no entry is
    // passed on, and select() replaces it with the default.
    return ok ? value : 0;
}

}  // namespace

// Does all its work in the constructor, writing mostly to the fields directly so that neither
// signals nor stores follow. The three lists and the slideshow must exist before one is created.
class Settings::Restorer : public AppUtils::Qml::SettingsViewModel::Restorer {
public:
    Restorer(QSettings& settings, Settings& model)
        : AppUtils::Qml::SettingsViewModel::Restorer(settings, model) {
        QStringList problems;
        const SlideshowPreferences preferences = readSlideshowPreferences(settings, &problems);
        for (const QString& problem : problems)
            BOOST_LOG_SEV(model.logger_, corvane::log_severity::warning) << problem.toStdString();
        model.useAudioDuration_ = preferences.useAudioDuration;
        model.useKenBurns_ = preferences.useKenBurns;
        model.useFaceDetection_ = preferences.useFaceDetection;
        model.slideDuration_ = preferences.slideDuration;
        model.transitionDuration_ = preferences.transitionDuration;
        // Goes through the setter for its handling of an empty path, so this one value is also
        // announced and written back during the restore.
        model.setOutputFolder(settings.value(kOutputFolderKey, QString()).toString());
        model.slideshowName_ =
            settings.value(kSlideshowNameKey, QStringLiteral("My slideshow")).toString();
        model.needClarify_ = settings.value(kNeedClarifyKey, true).toBool();
        model.soundEnabled_ = settings.value(kSoundEnabledKey, false).toBool();

        select(model.qualityVideoList_, kQualities,
               static_cast<Quality>(storedInt(settings, kQualityKey, kDefaultQuality)),
               kDefaultQuality);
        bool ok = false;
        const double aspect = settings.value(kAspectKey, kDefaultAspect).toDouble(&ok);
        // The aspect list still has all its entries here, so a stored 0.5 finds position 2.
        // Trimming has to wait until the format below is known.
        select(model.aspectVideoList_, kAspects, ok ? aspect : kDefaultAspect, kDefaultAspect);
        select(model.formatVideoList_, kFormats,
               static_cast<Format>(storedInt(settings, kFormatKey, defaultFormat())),
               defaultFormat());
        // Fits the aspect list to the restored format without storing the result. With 0.5 stored
        // and MacFormat, position 2 no longer exists and 16 : 9 is selected; with
        // IPhoneFormatVertical it stays.
        model.offerAspects(false);
        model.apply();
    }
};

Settings::Settings(const corvane::media::slideshow2::slideshow_ptr& slideshow,
                   const QSharedPointer<SoftwareUpdate::Manager>& updateManager)
    : AppUtils::Qml::SettingsViewModel(updateManager),
      slideshow_(slideshow),
      proxy_(QSharedPointer<AppUtils::Qml::ProxyViewModel>::create()) {
    qualityVideoList_ =
        new Gui::ListModelWithIndex({tr("Low", "Quality option"), tr("Medium ", "Quality option"),
                                     tr("High", "Quality option")});
    aspectVideoList_ = new Gui::ListModelWithIndex(aspectTexts(std::size(kAspectTexts)));
    QVariantList formats{QStringLiteral("Windows"),
                         QStringLiteral("Mac OS"),
                         QStringLiteral("iPhone"),
                         QStringLiteral("iPad"),
                         tr("YouTube Video", "format Option"),
                         tr("Facebook Video", "format Option")};
    if (Base::Platform::architecture() == Base::Platform::X64)
        formats.append(QStringLiteral("4K Ultra HD Standart"));
    formatVideoList_ = new Gui::ListModelWithIndex(formats);

    // Must come after the lists are built, because restoring selects entries in them, and before
    // the connections, so that those selections do not run the handlers and write settings back.
    restore();

    // The connections are direct because the handlers must run inside setIndex() or the emit. A
    // queued aspect handler would run after offeringAspects_ is false again and miss that guard.
    connect(qualityVideoList_, &Gui::ListModelWithIndex::indexChanged, this,
            &Settings::onQualityVideoChanged, Qt::DirectConnection);
    connect(aspectVideoList_, &Gui::ListModelWithIndex::indexChanged, this,
            &Settings::onAspectVideoChanged, Qt::DirectConnection);
    connect(formatVideoList_, &Gui::ListModelWithIndex::indexChanged, this,
            &Settings::onFormatVideoChanged, Qt::DirectConnection);
    // Makes the imposed quality and aspect take effect within the emit of formatVideoChanged,
    // before onFormatVideoChanged() goes on.
    connect(this, &Settings::formatVideoChanged, this, &Settings::changingQualityAndAspect,
            Qt::DirectConnection);
}

Settings::~Settings() {
    // The lists are created without a parent, so this object has to delete them.
    delete qualityVideoList_;
    delete aspectVideoList_;
    delete formatVideoList_;
}

std::unique_ptr<AppUtils::Qml::SettingsViewModel::Restorer> Settings::createRestorer(
    QSettings& settings) {
    return std::make_unique<Restorer>(settings, *this);
}

// Common path of the boolean setters: an unchanged value neither signals nor stores. The field is
// set before the signal, so slots read the new value. The result tells the caller whether anything
// changed, and setters of engine options call apply() only then.
bool Settings::setSwitch(bool& field, bool value, void (Settings::*changed)(), const QString& key) {
    if (field == value) return false;
    field = value;
    emit(this->*changed)();
    store(key, value);
    return true;
}

void Settings::setNeedClarify(bool needClarify) {
    setSwitch(needClarify_, needClarify, &Settings::needClarifyChanged, kNeedClarifyKey);
}

void Settings::setSoundEnabled(bool enabled) {
    setSwitch(soundEnabled_, enabled, &Settings::soundEnabledChanged, kSoundEnabledKey);
}

void Settings::setUseAudioDuration(bool use) {
    if (setSwitch(useAudioDuration_, use, &Settings::useAudioDurationChanged, kUseAudioDurationKey))
        apply();
}

void Settings::setUseKenBurns(bool use) {
    if (setSwitch(useKenBurns_, use, &Settings::useKenBurnsChanged, kUseKenBurnsKey)) apply();
}

void Settings::setUseFaceDetection(bool use) {
    if (setSwitch(useFaceDetection_, use, &Settings::useFaceDetectionChanged, kUseFaceDetectionKey))
        apply();
}

// Keeps the transition at no more than half the slide. Going from 4 s with a 2 s transition to 3 s
// asks for a transition of 1.5 s.
void Settings::setSlideDuration(double seconds) {
    if (std::fabs(seconds - slideDuration_) <= kEpsilon) return;
    // A request below the minimum is raised to it, and the signal goes out even if the minimum was
    // already set. NaN also ends as the minimum, because it is the second argument of std::max.
    slideDuration_ = std::max(kMinSlideDuration, seconds);
    // Needs the new slideDuration_, against which the setter limits the transition. That setter
    // signals, stores and applies on its own, so the engine is updated twice in this case.
    if (transitionDuration_ > 0.5 * slideDuration_) setTransitionDuration(0.5 * slideDuration_);
    emit slideDurationChanged();
    store(kSlideDurationKey, slideDuration_);
    apply();
}

void Settings::setTransitionDuration(double seconds) {
    if (std::fabs(seconds - transitionDuration_) <= kEpsilon) return;
    transitionDuration_ = limitedTransition(seconds, slideDuration_);
    emit transitionDurationChanged();
    store(kTransitionDurationKey, transitionDuration_);
    apply();
}

// An empty path selects the movies folder. There is no check for an unchanged path, so every call
// signals and stores.
void Settings::setOutputFolder(const QString& path) {
    outputFolder_ = path.isEmpty()
                        ? Base::FileSystem::location(QStandardPaths::MoviesLocation, true, false)
                        : path;
    emit outputFolderChanged();
    store(kOutputFolderKey, outputFolder_);
}

void Settings::setSlideshowName(const QString& name) {
    if (name == slideshowName_) return;
    slideshowName_ = name;
    emit slideshowNameChanged();
    store(kSlideshowNameKey, slideshowName_);
}

// Gives the file's name only when there is a reason it could not be read; otherwise the result is
// empty.
QString Settings::unreadFile() const {
    const Base::SettingsSalvage& salvage = Base::settingsSalvageAtStart();
    return salvage.unreadable.isEmpty() ? QString() : salvage.fileName;
}

QString Settings::unreadReason() const {
    return Base::settingsSalvageAtStart().unreadable;
}

bool Settings::fileWasCut() const {
    return Base::settingsSalvageAtStart().cut;
}

QObject* Settings::proxyObject() const {
    return proxy_.data();
}

Settings::Format Settings::format() const {
    return entryAt(kFormats, formatVideoList_, defaultFormat());
}

Settings::Quality Settings::quality() const {
    return entryAt(kQualities, qualityVideoList_, kDefaultQuality);
}

double Settings::aspect() const {
    return entryAt(kAspects, aspectVideoList_, kDefaultAspect);
}

QString Settings::presetName() const {
    const FormatRule& rule = ruleOf(format());
    const Quality q = quality();
    return QString::fromLatin1(rule.presets[q == HighQuality ? 2 : q == MediumQuality ? 1 : 0]);
}

QString Settings::fileExtension() const {
    return QString::fromLatin1(ruleOf(format()).extension);
}

// For the formats on offer, an aspect fixed by the rule is also selected in the aspect list, so
// both sources agree once a format change is complete.
double Settings::outputAspect() const {
    const FormatRule& rule = ruleOf(format());
    return rule.aspect > 0 ? rule.aspect : aspect();
}

bool Settings::aspectQualitySettingsEnabled() const {
    return ruleOf(format()).listsEnabled;
}

QString Settings::qualityHint() const {
    const FormatRule& rule = ruleOf(format());
    const double outAspect = outputAspect();
    int height = rule.height;
    // The quality sets the height and the aspect gives the width: Medium at 4 : 3 is 960x720.
    if (height == 0) {
        const Quality q = quality();
        height = q == HighQuality ? 1080 : q == MediumQuality ? 720 : 480;
    } else if (height == kHeightFromWidth) {
        // For 16 : 9 this gives 3840 / (16 / 9) = 2160.
        height = static_cast<int>(3840 / outAspect);
        height -= height % 2;
    }
    int width = static_cast<int>(outAspect * height);
    // Rounds down to an even width: Low at 16 : 9 gives 853 and becomes 852.
    width -= width % 2;
    return tr("Video: %1x%2, %3, Audio: %4")
        .arg(width)
        .arg(height)
        .arg(QString::fromLatin1(rule.videoCodec))
        .arg(QString::fromLatin1(rule.audioCodec));
}

// Sends the whole set of preferences each time, together with the output aspect. Quality, preset
// and codecs are not part of it, which is why a quality change does not call this.
void Settings::apply() {
    SlideshowPreferences preferences;
    preferences.useAudioDuration = useAudioDuration_;
    preferences.useKenBurns = useKenBurns_;
    preferences.useFaceDetection = useFaceDetection_;
    preferences.slideDuration = slideDuration_;
    preferences.transitionDuration = transitionDuration_;
    slideshow_->apply_settings(engineSettings(preferences, outputAspect()));
}

void Settings::onQualityVideoChanged() {
    emit qualityHintChanged();
    store(kQualityKey, static_cast<int>(quality()));
}

void Settings::onAspectVideoChanged() {
    // While offerAspects() rebuilds the list, its position may change for a moment; storing and
    // applying that would overwrite the user's choice.
    if (offeringAspects_) return;
    emit qualityHintChanged();
    store(kAspectKey, aspect());
    apply();
}

void Settings::onFormatVideoChanged() {
    // Comes first so that the aspect list already has the new format's length when
    // changingQualityAndAspect() selects in it. No apply() is needed here: if the output aspect
    // changes, the aspect handler calls it.
    offerAspects(true);
    emit qualityHintChanged();
    emit formatVideoChanged();
    emit aspectQualitySettingsEnabledChanged();
    emit fileExtentionChanged();
    store(kFormatKey, static_cast<int>(format()));
}

QVariantList Settings::aspectTexts(int count) {
    QVariantList texts;
    for (int i = 0; i < count; ++i) texts.append(QString::fromLatin1(kAspectTexts[i]));
    return texts;
}

// Refits the aspect list to the current format and keeps the selection if it still exists.
// Switching from IPhoneFormatVertical at position 2 to MacFormat leaves two entries, so position
// 0, 16 : 9, is taken.
void Settings::offerAspects(bool announce) {
    const FormatRule& rule = ruleOf(format());
    const int count = rule.listsEnabled ? kLandscapeAspects : static_cast<int>(std::size(kAspects));
    // Read before setList(), so the old selection is known whatever that call does to the index.
    const int before = aspectVideoList_->index();
    offeringAspects_ = true;
    aspectVideoList_->setList(aspectTexts(count));
    aspectVideoList_->setIndex(before < count ? before : 0);
    offeringAspects_ = false;
    // The handler was muted during the rebuild, so a real change is passed on here by hand, after
    // the flag is cleared. During the restore `announce` is false and nothing is stored.
    if (announce && aspectVideoList_->index() != before) onAspectVideoChanged();
}

void Settings::changingQualityAndAspect() {
    const FormatRule& rule = ruleOf(format());
    if (!rule.imposes) return;
    // Both selections go through the usual handlers, so they are stored and stay in place when the
    // user later returns to a format with open lists, except an aspect that format does not offer.
    qualityVideoList_->setIndex(positionOf(kQualities, HighQuality));
    aspectVideoList_->setIndex(positionOf(kAspects, rule.aspect));
}

}  // namespace ViewModel
