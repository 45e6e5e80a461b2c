// The modal dialog that shows the user agreement with Cancel and Accept.
// Accept accepts the dialog; Cancel, Escape and closing the window reject
// it. GUI thread.
#pragma once

#include <QDialog>
#include <QMetaObject>
#include <QString>

namespace Ui {
class AgreementView;
}

namespace Agreement {

class AgreementView : public QDialog {
    Q_OBJECT

public:
    // Shows the text of `path` (up to its first zero byte, as UTF-8, rich
    // text when it looks like HTML); an unreadable file leaves it empty.
    explicit AgreementView(const QString& path, QWidget* parent = nullptr);
    ~AgreementView() override;

    QString text() const;

public slots:
    void buttonClicked();

private:
    Ui::AgreementView* ui_;
    QMetaObject::Connection acceptConnection_;
    QMetaObject::Connection cancelConnection_;
};

}  // namespace Agreement
