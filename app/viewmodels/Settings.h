// The user's slideshow and output preferences: slide and transition
// durations, music-length matching, motion and face detection, output
// format, quality and aspect, output folder and name, and the two behaviour
// switches. Each preference is stored under its own key of the group
// "Settings" as soon as it changes and read back at construction; the ones
// that shape the slideshow go to the engine through apply().
//
// Format, quality and aspect are choice lists whose position i stands for
// entry i of a fixed table. A stored value that matches no entry restores
// the key's default entry, and the lookups never read outside a table.
// Restored durations pass the same limits as the setters.
//
// GUI thread only.
#pragma once

#include "app/viewmodels/LogChannel.h"
#include "apputils/SettingsViewModel.h"
#include "base/Log.h"

#include "gui/ListModelWithIndex.h"

#include <corvane/slideshow2/slideshow.h>

#include <QSharedPointer>
#include <QString>

namespace AppUtils {
namespace Qml {
class ProxyViewModel;
}
}  // namespace AppUtils

namespace ViewModel {

class Settings : public AppUtils::Qml::SettingsViewModel {
    Q_OBJECT
    Q_PROPERTY(bool soundEnabled READ soundEnabled WRITE setSoundEnabled NOTIFY soundEnabledChanged)
    Q_PROPERTY(bool needClarify READ needClarify WRITE setNeedClarify NOTIFY needClarifyChanged)
    Q_PROPERTY(
        double slideDuration READ slideDuration WRITE setSlideDuration NOTIFY slideDurationChanged)
    Q_PROPERTY(double transitionDuration READ transitionDuration WRITE setTransitionDuration NOTIFY
                   transitionDurationChanged)
    Q_PROPERTY(bool useAudioDuration READ useAudioDuration WRITE setUseAudioDuration NOTIFY
                   useAudioDurationChanged)
    Q_PROPERTY(bool useKenBurns READ useKenBurns WRITE setUseKenBurns NOTIFY useKenBurnsChanged)
    Q_PROPERTY(bool useFaceDetection READ useFaceDetection WRITE setUseFaceDetection NOTIFY
                   useFaceDetectionChanged)
    Q_PROPERTY(bool aspectQualitySettingsEnabled READ aspectQualitySettingsEnabled NOTIFY
                   aspectQualitySettingsEnabledChanged)
    Q_PROPERTY(QString qualityHint READ qualityHint NOTIFY qualityHintChanged)
    Q_PROPERTY(Gui::ListModelWithIndex* qualityVideoList READ qualityVideoList CONSTANT)
    Q_PROPERTY(Gui::ListModelWithIndex* aspectVideoList READ aspectVideoList CONSTANT)
    Q_PROPERTY(Gui::ListModelWithIndex* formatVideoList READ formatVideoList CONSTANT)
    Q_PROPERTY(
        QString outputFolder READ outputFolder WRITE setOutputFolder NOTIFY outputFolderChanged)
    Q_PROPERTY(
        QString slideshowName READ slideshowName WRITE setSlideshowName NOTIFY slideshowNameChanged)
    // An AppUtils::Qml::ProxyViewModel, for the proxy page.
    Q_PROPERTY(QObject* proxy READ proxyObject CONSTANT)
    // The preferences file this start could not read, and why; empty when
    // it read. The session then runs on defaults that are not saved to it.
    Q_PROPERTY(QString unreadFile READ unreadFile CONSTANT)
    Q_PROPERTY(QString unreadReason READ unreadReason CONSTANT)
    // The preferences file set aside at this start ended cut short.
    Q_PROPERTY(bool fileWasCut READ fileWasCut CONSTANT)

public:
    enum Format {
        WindowsFormat = 0,
        MacFormat = 1,
        IPhone8Format = 2,
        IPhoneXFormat = 3,
        IPadFormat = 4,
        YouTubeFormat = 5,
        FacebookFormat = 6,
        UHDFormat = 7,
        IPhoneFormat = 8,
        IPhoneFormatVertical = 9
    };
    Q_ENUM(Format)
    enum Quality { LowQuality = 0, MediumQuality = 1, HighQuality = 2 };
    Q_ENUM(Quality)

    // Restores every stored preference and applies them to `slideshow`.
    Settings(const corvane::media::slideshow2::slideshow_ptr& slideshow,
             const QSharedPointer<SoftwareUpdate::Manager>& updateManager);
    ~Settings() override;

    bool soundEnabled() const { return soundEnabled_; }
    void setSoundEnabled(bool enabled);
    bool needClarify() const { return needClarify_; }
    void setNeedClarify(bool needClarify);
    bool useAudioDuration() const { return useAudioDuration_; }
    void setUseAudioDuration(bool use);
    bool useKenBurns() const { return useKenBurns_; }
    void setUseKenBurns(bool use);
    bool useFaceDetection() const { return useFaceDetection_; }
    void setUseFaceDetection(bool use);

    double slideDuration() const { return slideDuration_; }
    // At least 0.5 s; a transition longer than half the new duration is cut
    // to that half first.
    void setSlideDuration(double seconds);
    double transitionDuration() const { return transitionDuration_; }
    // Limited to 0 .. half the slide duration. A request equal to the
    // current value does nothing; one that is limited to it still emits,
    // stores and applies.
    void setTransitionDuration(double seconds);

    QString outputFolder() const { return outputFolder_; }
    // An empty path becomes the application's folder in the user's movies
    // folder (not created). Always emits and stores.
    void setOutputFolder(const QString& path);
    QString slideshowName() const { return slideshowName_; }
    void setSlideshowName(const QString& name);

    Gui::ListModelWithIndex* qualityVideoList() const { return qualityVideoList_; }
    Gui::ListModelWithIndex* aspectVideoList() const { return aspectVideoList_; }
    Gui::ListModelWithIndex* formatVideoList() const { return formatVideoList_; }
    // The network proxy the user sets on the proxy page; kept in memory only.
    QSharedPointer<AppUtils::Qml::ProxyViewModel> proxy() const { return proxy_; }
    QObject* proxyObject() const;

    // The selections; a list without one reads as its key's default.
    Format format() const;
    Quality quality() const;
    double aspect() const;

    // The engine's output preset for the current format and quality.
    QString presetName() const;
    // ".avi", ".mp4" or ".m4v".
    QString fileExtension() const;
    // Width / height of the output frames.
    double outputAspect() const;
    bool aspectQualitySettingsEnabled() const;
    // "Video: 1280x720, H264, Audio: AAC" and the like.
    QString qualityHint() const;

    QString unreadFile() const;
    QString unreadReason() const;
    bool fileWasCut() const;

    // Hands durations, switches and the frame aspect to the slideshow.
    Q_INVOKABLE void apply();

signals:
    void needClarifyChanged();
    void soundEnabledChanged();
    void useAudioDurationChanged();
    void useKenBurnsChanged();
    void useFaceDetectionChanged();
    void slideDurationChanged();
    void transitionDurationChanged();
    void aspectQualitySettingsEnabledChanged();
    void qualityHintChanged();
    void formatVideoChanged();
    void outputFolderChanged();
    void slideshowNameChanged();
    void fileExtentionChanged();

protected:
    class Restorer;
    std::unique_ptr<AppUtils::Qml::SettingsViewModel::Restorer> createRestorer(
        QSettings& settings) override;

private slots:
    void onQualityVideoChanged();
    void onAspectVideoChanged();
    void onFormatVideoChanged();
    // Sets the quality and aspect a format imposes; nothing for the others.
    void changingQualityAndAspect();

private:
    // Fills the aspect list with the entries the current format offers: the
    // landscape ones while the lists are open, all of them otherwise; a
    // selection the format does not offer becomes "16 : 9", announced and
    // stored when `announce` is set.
    void offerAspects(bool announce);
    static QVariantList aspectTexts(int count);
    // Sets a switch; true when it changed.
    bool setSwitch(bool& field, bool value, void (Settings::*changed)(), const QString& key);

    corvane::media::slideshow2::slideshow_ptr slideshow_;
    bool needClarify_ = true;
    bool soundEnabled_ = false;
    bool useAudioDuration_ = false;
    bool useKenBurns_ = true;
    bool useFaceDetection_ = true;
    double slideDuration_ = 6.0;
    double transitionDuration_ = 1.2;
    Gui::ListModelWithIndex* qualityVideoList_ = nullptr;
    Gui::ListModelWithIndex* aspectVideoList_ = nullptr;
    Gui::ListModelWithIndex* formatVideoList_ = nullptr;
    bool offeringAspects_ = false;
    QSharedPointer<AppUtils::Qml::ProxyViewModel> proxy_;
    QString outputFolder_;
    QString slideshowName_ = QStringLiteral("My slideshow");
    Base::Logger<LogChannel, Settings, false, true> logger_;
};

}  // namespace ViewModel
