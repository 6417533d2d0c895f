#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <utility>

namespace vcl {

// The application object's part that the program relies on: the one place where an event
// handler's exception ends, and the path of the running executable.
class TApplication
{
public:
    using ErrorDisplay = std::function<void(const QString &message)>;

    static TApplication &instance();

    // Tests replace the modal message box by a recorder; an empty function restores the box.
    void setErrorDisplay(ErrorDisplay display);
    // The box itself: the widgets' (widgets::UseErrorBoxes), which this layer cannot show. Until one is
    // set an error is shown nowhere, as in a program without windows.
    void setDefaultErrorDisplay(ErrorDisplay display);

    // Shows the exception's text the way the default error display does; a silent abort shows nothing.
    void HandleException(std::exception_ptr error) noexcept;

    // Runs one event handler or message dispatch; no exception ever leaves it.
    template<typename F>
    void guard(F &&f) noexcept
    {
        try {
            std::forward<F>(f)();
        } catch (...) {
            HandleException(std::current_exception());
        }
    }

    QString ExeName() const;
    // The caption of the error boxes: the name the program gave itself (QCoreApplication).
    QString Title() const;

private:
    TApplication() = default;
    ErrorDisplay m_display;
    ErrorDisplay m_defaultDisplay;
};

inline TApplication *Application() { return &TApplication::instance(); }

// Wraps a slot so that it runs through the error display: connect(btn, &QToolButton::clicked, this, handler([this] { ... })).
template<typename F>
auto handler(F f)
{
    return [f = std::move(f)](auto &&...) { TApplication::instance().guard(f); };
}

} // namespace vcl
