#include "Application.h"
#include "Exceptions.h"

#include <QCoreApplication>

namespace vcl {

TApplication &TApplication::instance()
{
    static TApplication app;
    return app;
}

void TApplication::setErrorDisplay(ErrorDisplay display)
{
    m_display = std::move(display);
}

void TApplication::setDefaultErrorDisplay(ErrorDisplay display)
{
    m_defaultDisplay = std::move(display);
}

void TApplication::HandleException(std::exception_ptr error) noexcept
{
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const EAbort &) {
        return;
    } catch (const Exception &e) {
        text = e.Message();
    } catch (const std::exception &e) {
        text = QString::fromLocal8Bit(e.what());
    } catch (...) {
        text = QStringLiteral("Unknown error");
    }
    try {
        if (m_display)
            m_display(text);
        else if (m_defaultDisplay)
            m_defaultDisplay(text);
    } catch (...) {
        // The error display is the last stop: it must not throw itself.
    }
}

QString TApplication::ExeName() const
{
    return QCoreApplication::applicationFilePath();
}

QString TApplication::Title() const
{
    return QCoreApplication::applicationName();
}

} // namespace vcl
