#include "CaptionProbe.h"

#include <QGuiApplication>
#include <QWindow>

#include <cstdio>

namespace {

constexpr int kPollMs = 50;

} // namespace

TCaptionProbe::TCaptionProbe(int boundMs, QObject *parent) : QObject(parent), m_left(boundMs / kPollMs)
{
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &TCaptionProbe::look);
    // The timer fires first inside the program's event loop, after its start-up has set the captions.
    m_poll.start();
}

void TCaptionProbe::look()
{
    QList<QWindow *> shown;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && window->isExposed())
            shown.append(window);
    }
    if (shown.isEmpty()) {
        if (--m_left > 0)
            return;
        m_poll.stop();
        std::fputs("caption: none\n", stdout);
        std::fflush(stdout);
        QCoreApplication::exit(3);
        return;
    }
    m_poll.stop();
    for (QWindow *window : shown) {
        std::printf("caption: %s\n", window->title().toUtf8().constData());
        std::printf("icon: %s\n", window->icon().isNull() ? "none" : "shown");
    }
    std::fflush(stdout);
    for (QWindow *window : shown)
        window->close();
}

QObject *TCaptionProbePlugin::create(const QString &name, const QString &parameters)
{
    if (name.compare(QLatin1String("tarnwickcaptionprobe"), Qt::CaseInsensitive) != 0)
        return nullptr;
    // The parameters, if any, are the bound in milliseconds ("tarnwickcaptionprobe:5000").
    bool ok = false;
    const int bound = parameters.toInt(&ok);
    return new TCaptionProbe(ok && bound > 0 ? bound : 15000);
}
