#include "ConfirmDialog.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>

namespace widgets::ConfirmDialog {

namespace {

// A message box that stands in the middle of its screen rather than over its parent. A box taller
// or wider than the screen keeps its top left corner on it, where its title bar is.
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
        const QRect available = screen->availableGeometry();
        QRect frame = frameGeometry();
        frame.moveCenter(available.center());
        frame.moveLeft(qMax(frame.left(), available.left()));
        frame.moveTop(qMax(frame.top(), available.top()));
        move(frame.topLeft());
    }
};

} // namespace

QString Caption()
{
    return QStringLiteral("Confirm");
}

QMessageBox::StandardButton Ask(const QString &text, QWidget *parent, QMessageBox::StandardButton defaultButton)
{
    ScreenCentredBox box(QMessageBox::Question, Caption(), QString(), QMessageBox::Yes | QMessageBox::No,
                         parent ? parent->window() : nullptr);
    // Whatever the text holds (it may quote a server), it is shown as the characters it is.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setDefaultButton(defaultButton == QMessageBox::No ? QMessageBox::No : QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    const int answer = box.exec();
    return answer == QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::No;
}

} // namespace widgets::ConfirmDialog
