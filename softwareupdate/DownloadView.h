// The progress window of the update steps: checking, downloading,
// extracting, ready to install and installing. Its owner moves it between
// those states; the window reports Cancel and Install through its signals.
// It never closes itself: Escape and close requests become cancelSelected
// (until a button is pressed; showing the window again re-arms them), and
// the title bar has no close button. GUI thread.
#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class DownloadView;
}

namespace SoftwareUpdate {

class DownloadView : public QDialog {
    Q_OBJECT

public:
    // cancelVisible: Cancel shows while checking, downloading, extracting
    // and installing.
    explicit DownloadView(bool cancelVisible, QWidget* parent = nullptr);
    ~DownloadView() override;

    void showChecking();
    // A total of 0 or less means the size is not known yet.
    void showDownloadProgress(qint64 received, qint64 total);
    void showDownloadCompleted();
    void showExtractProgress(int completeness);
    void showReady();
    // Cancel stays visible (when cancelVisible) and can no longer be pressed.
    void showInstalling();

signals:
    void installSelected();
    void cancelSelected();

protected slots:
    void buttonClicked();

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showState(const QString& title, int progress, bool cancelShown);

    std::unique_ptr<Ui::DownloadView> form_;
    bool cancelVisible_;
    bool clicked_ = false;
};

}  // namespace SoftwareUpdate
