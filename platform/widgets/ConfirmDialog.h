#pragma once

#include <QMessageBox>

// The platform's confirmation box: a question with Yes and No, Yes the default button unless told
// otherwise and No the answer to Escape, centred on the screen. The text is plain text, never
// markup, and the box never stands beyond its screen's edges.
namespace widgets::ConfirmDialog {

// The caption of every confirmation.
QString Caption();
// Shows text modally and returns the button pressed (QMessageBox::No when the box was closed otherwise).
QMessageBox::StandardButton Ask(const QString &text, QWidget *parent = nullptr,
                                QMessageBox::StandardButton defaultButton = QMessageBox::Yes);

} // namespace widgets::ConfirmDialog
