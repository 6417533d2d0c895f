#include "ConfirmDialog.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QEvent>
#include <QShowEvent>
#include <QStringList>

namespace widgets::ConfirmDialog {

namespace {

// Room the box keeps around its text on its screen: its icon and margins beside it, its title and
// buttons above and below.
constexpr int kWidthBesideText = 140;
constexpr int kHeightBesideText = 170;

QScreen *screenFor(QWidget *parent)
{
    QScreen *screen = parent ? parent->screen() : nullptr;
    return screen ? screen : QGuiApplication::primaryScreen();
}

// Each line as one line of the screen: never wrapped (a wrap could make a line of its own out of what
// a line holds), cut with "…" where it would not fit; and no more lines than the screen holds.
QString fittedText(const QString &text, const QFont &font, const QRect &available)
{
    const QFontMetrics metrics(font);
    const int width = qMax(200, available.width() - kWidthBesideText);
    const int lines = qMax(3, (available.height() - kHeightBesideText) / qMax(1, metrics.lineSpacing()));
    QStringList fitted;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (fitted.size() + 1 == lines) {
            fitted << QStringLiteral("\u2026");
            break;
        }
        fitted << metrics.elidedText(line, Qt::ElideRight, width);
    }
    return fitted.join(QLatin1Char('\n'));
}

// A message box that stands in the middle of its screen rather than over its parent, with its text
// on lines that are not wrapped: the box wraps a long line by itself whenever it sizes itself (when it
// is shown, when its style or font changes), so its size is taken back each time.
class ScreenCentredBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    bool event(QEvent *e) override
    {
        const bool handled = QMessageBox::event(e);
        switch (e->type()) {
        case QEvent::Show:
        case QEvent::LayoutRequest:
        case QEvent::StyleChange:
        case QEvent::FontChange:
            Unwrap();
            break;
        default:
            break;
        }
        return handled;
    }

    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        Unwrap();
        QScreen *screen = screenFor(parentWidget());
        if (!screen)
            return;
        const QRect available = screen->availableGeometry();
        QRect frame = frameGeometry();
        frame.moveCenter(available.center());
        frame.moveLeft(qMax(frame.left(), available.left()));
        frame.moveTop(qMax(frame.top(), available.top()));
        move(frame.topLeft());
    }

private:
    void Unwrap()
    {
        auto *label = findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        if (m_unwrapping || !label || !label->wordWrap())
            return;
        m_unwrapping = true;
        label->setWordWrap(false);
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        setFixedSize(sizeHint());
        m_unwrapping = false;
    }

    bool m_unwrapping = false;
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
    QScreen *screen = screenFor(parent);
    box.setText(screen ? fittedText(text, box.font(), screen->availableGeometry()) : text);
    box.setDefaultButton(defaultButton == QMessageBox::No ? QMessageBox::No : QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    const int answer = box.exec();
    return answer == QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::No;
}

} // namespace widgets::ConfirmDialog
