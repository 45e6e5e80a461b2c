// The dialog that offers a newer version: which version is available and
// which one runs, the release notes (with the minimum system version above
// them), the automatic-update check box, and the choices skip, later and
// install (or download, for a manual update). It holds no update logic: it
// reports the choice through its signals and never closes itself.
// GUI thread.
#pragma once

#include "softwareupdate/Patch.h"

#include <QDialog>
#include <QString>

#include <memory>

class QCheckBox;
class QSpacerItem;

namespace Ui {
class UpdateView;
}

namespace SoftwareUpdate {

class UpdateView : public QDialog {
    Q_OBJECT

public:
    UpdateView(const QString& appName, const QString& appVersion, const Patch& patch,
               QWidget* parent = nullptr);
    ~UpdateView() override;

    QCheckBox* autoUpdateBox() const;
    // The gap above the check box, shrunk by the owner when the box hides.
    QSpacerItem* autoUpdateSpacer() const;

    // The release notes as HTML: the requirement block coloured for the
    // current palette, then each description followed by a 12-pixel gap.
    QString releaseNotesHtml() const;

signals:
    void skipSelected();
    void laterSelected();
    void installSelected(bool manual, const QString& manualUrl);

protected slots:
    void buttonClicked();

private:
    std::unique_ptr<Ui::UpdateView> form_;
    Patch patch_;
};

}  // namespace SoftwareUpdate
