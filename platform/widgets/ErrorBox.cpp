#include "ErrorBox.h"

#include "platform/vcl/Application.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace widgets {

namespace {
// Up to this, a plain message box shows a text well.
constexpr int kShortLines = 20;
constexpr int kShortCharacters = 2000;
} // namespace

bool TErrorBox::IsLong(const QString &text)
{
    return text.size() > kShortCharacters || text.count(QLatin1Char('\n')) >= kShortLines;
}

TErrorBox::TErrorBox(const QString &title, const QString &text, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    setModal(true);

    auto *icon = new QLabel(this);
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this).pixmap(iconSize, iconSize));
    icon->setAlignment(Qt::AlignTop);

    m_text = new QPlainTextEdit(this);
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_text->setPlainText(text);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *row = new QHBoxLayout;
    row->addWidget(icon);
    row->addWidget(m_text, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row, 1);
    layout->addWidget(buttons);

    // As large as the text asks, within the free area of the screen that the box comes up on.
    QScreen *screen = parent ? parent->screen() : QApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    const QFontMetrics metrics(m_text->font());
    const int wantedWidth = metrics.averageCharWidth() * 100;
    const int wantedHeight = metrics.lineSpacing() * (int(text.count(QLatin1Char('\n'))) + 2);
    const int width = std::min(wantedWidth, area.width() * 3 / 4);
    const int height = std::min(wantedHeight + 120, area.height() * 3 / 4);
    setMaximumSize(area.size());
    resize(width, height);
    move(area.center() - QPoint(width / 2, height / 2));
}

void UseErrorBoxes()
{
    vcl::Application()->setDefaultErrorDisplay([](const QString &text) {
        if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
            return;
        const QString title = vcl::Application()->Title();
        if (TErrorBox::IsLong(text)) {
            TErrorBox box(title, text, QApplication::activeWindow());
            box.exec();
        } else {
            QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
            box.exec();
        }
    });
}

} // namespace widgets
