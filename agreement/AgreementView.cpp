/*
 * Shows a text file in a dialog and turns a button click into the dialog's result. The constructor
 * wires both buttons to one slot, which tells them apart by their sender.
 */
#include "agreement/AgreementView.h"

#include "ui_AgreementView.h"

#include <QFile>

namespace Agreement {

AgreementView::AgreementView(const QString& path, QWidget* parent)
    : QDialog(parent), ui_(new Ui::AgreementView) {
    ui_->setupUi(this);
    acceptConnection_ =
        connect(ui_->acceptButton, &QPushButton::clicked, this, &AgreementView::buttonClicked);
    cancelConnection_ =
        connect(ui_->cancelButton, &QPushButton::clicked, this, &AgreementView::buttonClicked);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QByteArray bytes = file.readAll();
        const int end = bytes.indexOf('\0');
        if (end >= 0) bytes.truncate(end);
        ui_->agreementText->setText(QString::fromUtf8(bytes));
    }
    setWindowFlags(windowFlags() | Qt::CustomizeWindowHint);
}

AgreementView::~AgreementView() {
    // The child buttons outlive this body, as QWidget's destructor deletes them later. The slot
    // reads ui_, so its connections go before ui_ is freed.
    disconnect(acceptConnection_);
    disconnect(cancelConnection_);
    delete ui_;
}

QString AgreementView::text() const {
    return ui_->agreementText->toPlainText();
}

void AgreementView::buttonClicked() {
    // Any other sender rejects, and so does a direct call, where sender() is null.
    if (sender() == ui_->acceptButton)
        accept();
    else
        reject();
}

}  // namespace Agreement
