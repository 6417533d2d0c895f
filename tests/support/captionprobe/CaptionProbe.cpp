#include "CaptionProbe.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QWindow>

#include <cstdio>

namespace {

constexpr int kPollMs = 50;
constexpr int kBoundMs = 20000;

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QList<QWindow *> shownWindows()
{
    QList<QWindow *> shown;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && window->isExposed())
            shown.append(window);
    }
    return shown;
}

} // namespace

TCaptionProbe::TCaptionProbe(bool connectFirst, int boundMs, QObject *parent)
    : QObject(parent), m_left(boundMs / kPollMs), m_connectFirst(connectFirst)
{
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &TCaptionProbe::look);
    // The timer fires first inside the program's event loop, after its start-up has set the captions;
    // it goes on firing in the modal loops of the dialogs.
    m_poll.start();
}

void TCaptionProbe::look()
{
    if (--m_left <= 0) {
        m_poll.stop();
        say(m_stage == TStage::Connecting ? QStringLiteral("probe: stuck while connecting")
                                          : QStringLiteral("probe: stuck while waiting for a window"));
        QCoreApplication::exit(3);
        return;
    }
    switch (m_stage) {
    case TStage::WaitingForWindow:
        if (shownWindows().isEmpty())
            return;
        if (m_connectFirst)
            startConnect();
        else
            report();
        return;
    case TStage::Connecting:
        answerDialogs();
        return;
    case TStage::Done:
        return;
    }
}

void TCaptionProbe::startConnect()
{
    QAbstractButton *button = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!button)
            button = top->findChild<QAbstractButton *>(QStringLiteral("BtnConnect"));
    }
    if (!button) {
        say(QStringLiteral("connect: no BtnConnect"));
        report();
        return;
    }
    m_stage = TStage::Connecting;
    // The click runs the whole command, login dialog included, in modal loops of its own: it starts from
    // the event loop, so that this timer keeps firing meanwhile.
    QTimer::singleShot(0, this, [this, button] {
        button->click();
        say(QStringLiteral("connect: returned"));
        report();
    });
}

void TCaptionProbe::answerDialogs()
{
    auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible())
        return;
    if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
        say(QStringLiteral("message: ") + box->text().replace(QLatin1Char('\n'), QLatin1Char(' ')));
        box->reject();
        return;
    }
    if (m_loginAnswered) {
        // A second login dialog is a refused login: the program would ask again and again.
        say(QStringLiteral("login: asked again"));
        dialog->reject();
        return;
    }
    m_loginAnswered = true;
    say(QStringLiteral("login: ") + dialog->windowTitle());
    QWidget *target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier));
}

void TCaptionProbe::report()
{
    m_stage = TStage::Done;
    m_poll.stop();
    const QList<QWindow *> shown = shownWindows();
    for (QWindow *window : shown) {
        say(QStringLiteral("caption: ") + window->title());
        say(QStringLiteral("icon: ") + (window->icon().isNull() ? QStringLiteral("none") : QStringLiteral("shown")));
    }
    for (QWindow *window : shown)
        window->close();
}

QObject *TCaptionProbePlugin::create(const QString &name, const QString &parameters)
{
    if (name.compare(QLatin1String("tarnwickcaptionprobe"), Qt::CaseInsensitive) != 0)
        return nullptr;
    return new TCaptionProbe(parameters == QLatin1String("connect"), kBoundMs);
}
