#include "ServerWaitBox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace widgets {

namespace {

// What a loop's exec returns when the box has just been shown and the loop must take user input.
constexpr int kBoxShown = 1;

} // namespace

TServerWaitDialog::TServerWaitDialog(QWidget *window)
    : QDialog(window, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QCoreApplication::applicationName());
    setWindowModality(Qt::ApplicationModal);
    setObjectName(QStringLiteral("ServerWaitDialog"));
    m_text = new QLabel(this);
    // The text changes every second; the box keeps the width of its longest form so it does not jump.
    m_text->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("W")) * 28);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Enter, pressed out of habit while the window seems busy, must not cancel what runs.
    m_cancel->setAutoDefault(false);
    m_cancel->setDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &TServerWaitDialog::CancelRequested);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TServerWaitDialog::reject()
{
    emit CancelRequested();
}

void TServerWaitDialog::closeEvent(QCloseEvent *event)
{
    event->ignore();
    emit CancelRequested();
}

void TServerWaitDialog::SetText(const QString &text)
{
    if (m_text->text() != text)
        m_text->setText(text);
}

TServerWaitBox::TServerWaitBox(QWidget *window)
    : QObject(window)
    , m_window(window)
{
}

TServerWaitBox::~TServerWaitBox() = default;

void TServerWaitBox::Wait(db::TServerWait &wait)
{
    // A wait inside a wait (the connection refuses that itself) is left to the plain wait.
    if (m_running)
        return;
    m_running = true;
    QEventLoop loop;
    QTimer tick;
    tick.setSingleShot(true);
    QTimer showBox;
    showBox.setSingleShot(true);

    m_step = [&] {
        if (!wait.Step()) {
            loop.exit(0);
            return;
        }
        if (m_box) {
            m_box->SetText(wait.Text());
            m_box->CancelButton()->setEnabled(!wait.GivenUp());
        }
        tick.start(wait.NextStepMs());
    };
    QObject::connect(&tick, &QTimer::timeout, &loop, [this] { m_step(); });
    QObject::connect(&showBox, &QTimer::timeout, &loop, [&] {
        m_box = new TServerWaitDialog(m_window);
        QObject::connect(m_box, &TServerWaitDialog::CancelRequested, &loop, [&] {
            wait.GiveUp();
            m_step();
        });
        m_box->SetText(wait.Text());
        m_box->show();
        loop.exit(kBoxShown);
    });
    // From the driver's thread when its call returns; the object outlives every wait, and the wake
    // is cleared before this wait ends.
    wait.SetWake([this] { QMetaObject::invokeMethod(this, [this] { if (m_step) m_step(); }, Qt::QueuedConnection); });

    showBox.start(std::max<qint64>(0, kShowAfterMs - wait.ElapsedMs()));
    m_step();
    // Input waits until the box is up; then the box, being modal, takes it all.
    QEventLoop::ProcessEventsFlags flags = QEventLoop::ExcludeUserInputEvents;
    while (wait.End() == db::TServerWait::weRunning) {
        const int rc = loop.exec(flags);
        if (rc != kBoxShown)
            break; // the wait is over, or the application quits (the connection waits for the rest plainly)
        flags = QEventLoop::AllEvents;
    }
    wait.SetWake(nullptr);
    m_step = nullptr;
    delete m_box;
    m_running = false;
}

} // namespace widgets
