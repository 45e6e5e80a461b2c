/*
 * Fills the generated form with the offer's texts and turns button clicks into signals. The
 * constructor copies the patch first, because both the notes and the later click handler read from
 * it. All three buttons lead to one slot, which tells them apart by sender. The check box and
 * spacer handed out stay part of the form, so callers must not delete them or use them after the
 * dialog is gone.
 */
#include "softwareupdate/UpdateView.h"

#include "base/Version.h"
#include "ui_UpdateView.h"

#include <QLayout>
#include <QTextDocument>

namespace SoftwareUpdate {

namespace {

void makeBold(QLabel* label) {
    QFont font = label->font();
    font.setWeight(75);
    label->setFont(font);
}

// Filled by successive arg calls, each replacing the lowest marker left: %1 is the point size, %2
// the text, %3 the block's background and %4 the line under it. The percent signs of the widths
// have no digit after them, so arg leaves them alone.
const char requirementTemplate[] =
    "<table width=100% style=\"background-color: %3; font-size: %1pt\"; >"
    "            <tr>"
    "            <td style=\"padding-left: 19px; padding-top: 7px; padding-bottom: 7px; "
    "padding-right: 7px\">"
    "            %2"
    "            </td>"
    "            </table>"
    "            <table width=100% height=1 style=\"background-color: %4;\"><tr><td></td></tr>"
    "</table>"
    "            <table width=100% height=12><tr><td></td></tr></table>";

const char gap[] = "<table width=100% height=12><tr><td></td></tr></table>";

}  // namespace

UpdateView::UpdateView(const QString& appName, const QString& appVersion, const Patch& patch,
                       QWidget* parent)
    : QDialog(parent), form_(new Ui::UpdateView), patch_(patch) {
    form_->setupUi(this);
    makeBold(form_->titleLabel);
    makeBold(form_->releaseNotesLabel);
    for (QPushButton* button : {form_->skipButton, form_->laterButton, form_->actionButton})
        connect(button, &QPushButton::clicked, this, &UpdateView::buttonClicked);

    form_->titleLabel->setText(tr("A new version of %1 is available!").arg(appName));
    form_->descriptionLabel->setText(
        tr("%1 %2 is now available\u2014you have %3. Would you like to download it now?")
            .arg(appName, Base::Version::minimize(patch_.version),
                 Base::Version::minimize(appVersion)));
    form_->releaseNotes->setHtml(releaseNotesHtml());
    form_->releaseNotes->document()->setDocumentMargin(0);
    if (patch_.manual) form_->actionButton->setText(tr("Download Update"));

    setWindowFlags(windowFlags() | Qt::CustomizeWindowHint);
    adjustSize();
    // From here the dialog follows its size hint and the user cannot resize it; hiding the check
    // box later therefore shrinks the window.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

UpdateView::~UpdateView() {
    // The buttons are children that the base class deletes after form_ is gone, so their
    // connections are cut while the view is still whole.
    for (QPushButton* button : {form_->skipButton, form_->laterButton, form_->actionButton})
        button->disconnect(this);
}

QCheckBox* UpdateView::autoUpdateBox() const {
    return form_->autoUpdateBox;
}

QSpacerItem* UpdateView::autoUpdateSpacer() const {
    return form_->autoUpdateSpacer;
}

QString UpdateView::releaseNotesHtml() const {
    QString html;
    if (!patch_.minimumSystemVersion.isEmpty()) {
        // Lightness runs from 0 to 255: a background of #333333 gives 51 and counts as dark,
        // #f0f0f0 gives 240 and counts as light.
        const bool dark =
            palette().color(palette().currentColorGroup(), backgroundRole()).lightness() <= 99;
        html += QString::fromLatin1(requirementTemplate)
                    .arg(form_->descriptionLabel->font().pointSize())
                    .arg(tr("Requires Ubuntu %1 or another compatible Linux")
                             .arg(patch_.minimumSystemVersion))
                    .arg(QLatin1String(dark ? "#00040E" : "#fffbf1"))
                    .arg(QLatin1String(dark ? "#000F2B" : "#fff0d4"));
    }
    for (const QString& description : patch_.descriptions) html += description + QLatin1String(gap);
    return html;
}

void UpdateView::buttonClicked() {
    // sender() is set only while a signal is being delivered; a direct call would find it null and
    // report "later".
    if (sender() == form_->actionButton)
        emit installSelected(patch_.manual, patch_.manualUrl);
    else if (sender() == form_->skipButton)
        emit skipSelected();
    else
        emit laterSelected();
}

}  // namespace SoftwareUpdate
