/*
 * Shows the update steps in one dialog. The states go through showState, which hides the progress
 * text and the action button, so a state that needs either shows it after that call. Both buttons
 * lead to buttonClicked, which sets clicked_ before it emits; reject stays silent while the flag
 * is set, and showEvent clears it.
 */
#include "softwareupdate/DownloadView.h"

#include "base/Transform.h"
#include "ui_DownloadView.h"

namespace SoftwareUpdate {

DownloadView::DownloadView(bool cancelVisible, QWidget* parent)
    : QDialog(parent, Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      form_(new Ui::DownloadView),
      cancelVisible_(cancelVisible) {
    form_->setupUi(this);
    QFont font = form_->titleLabel->font();
    font.setWeight(75);
    form_->titleLabel->setFont(font);
    form_->progressLabel->hide();
    setFixedWidth(420);
    connect(form_->cancelButton, &QPushButton::clicked, this, &DownloadView::buttonClicked);
    connect(form_->actionButton, &QPushButton::clicked, this, &DownloadView::buttonClicked);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

DownloadView::~DownloadView() {
    // buttonClicked reads form_, which goes before the base destructor deletes the buttons, so
    // their clicks are cut off first.
    form_->cancelButton->disconnect(this);
    form_->actionButton->disconnect(this);
}

void DownloadView::showState(const QString& title, int progress, bool cancelShown) {
    form_->titleLabel->setText(title);
    form_->progressBar->setValue(progress);
    form_->progressLabel->hide();
    form_->cancelButton->setVisible(cancelShown);
    form_->actionButton->hide();
}

void DownloadView::showChecking() {
    showState(tr("Checking for update..."), 100, cancelVisible_);
}

void DownloadView::showDownloadProgress(qint64 received, qint64 total) {
    // Multiplied in 64 bits before narrowing: 50 of 200 gives 5000 / 200 = 25. An unknown total
    // gives 0 instead of a division by zero.
    showState(tr("Downloading update..."), total > 0 ? int(received * 100 / total) : 0,
              cancelVisible_);
    if (total <= 0) return;
    form_->progressLabel->setText(
        tr("%1 of %2", "Download progress")
            .arg(Base::Transform::storageSizeToString(quint64(received), QStringLiteral("M")),
                 Base::Transform::storageSizeToString(quint64(total), QStringLiteral("M"))));
    form_->progressLabel->show();
}

void DownloadView::showDownloadCompleted() {}

void DownloadView::showExtractProgress(int completeness) {
    showState(tr("Extracting..."), completeness, cancelVisible_);
}

void DownloadView::showReady() {
    showState(tr("Ready to Install"), 100, false);
    form_->actionButton->show();
}

void DownloadView::showInstalling() {
    showState(tr("Installing..."), 100, cancelVisible_);
    form_->cancelButton->setEnabled(false);
}

void DownloadView::buttonClicked() {
    clicked_ = true;
    // Any sender but the action button counts as a cancel.
    if (sender() == form_->actionButton)
        emit installSelected();
    else
        emit cancelSelected();
}

void DownloadView::reject() {
    // QDialog::reject is deliberately not called: it would hide the window, which is left to the
    // owner.
    if (!clicked_) emit cancelSelected();
}

void DownloadView::showEvent(QShowEvent* event) {
    clicked_ = false;
    QDialog::showEvent(event);
}

}  // namespace SoftwareUpdate
