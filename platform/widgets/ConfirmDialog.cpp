#include "ConfirmDialog.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>

namespace widgets::ConfirmDialog {

namespace {

// A message box that stands in the middle of its screen rather than over its parent.
class ScreenCentredBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return;
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
};

} // namespace

QString Caption()
{
    return QStringLiteral("Confirm");
}

QMessageBox::StandardButton Ask(const QString &text, QWidget *parent)
{
    ScreenCentredBox box(QMessageBox::Question, Caption(), text, QMessageBox::Yes | QMessageBox::No,
                         parent ? parent->window() : nullptr);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    const int answer = box.exec();
    return answer == QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::No;
}

} // namespace widgets::ConfirmDialog
