#pragma once

#include <QMessageBox>

// The platform's confirmation box: a question with Yes and No, Yes the default button and No the
// answer to Escape, centred on the screen.
namespace widgets::ConfirmDialog {

// The caption of every confirmation.
QString Caption();
// Shows text modally and returns the button pressed (QMessageBox::No when the box was closed otherwise).
QMessageBox::StandardButton Ask(const QString &text, QWidget *parent = nullptr);

} // namespace widgets::ConfirmDialog
