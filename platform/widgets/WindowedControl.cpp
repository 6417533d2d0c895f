#include "WindowedControl.h"

#include "Spacer.h"

#include <QLabel>
#include <QToolButton>
#include <QWidget>

namespace widgets {

bool IsWindowedControl(const QObject *object)
{
    const auto *widget = qobject_cast<const QWidget *>(object);
    if (!widget || widget->isWindow())
        return false;
    return !qobject_cast<const QLabel *>(widget) && !qobject_cast<const QToolButton *>(widget)
        && !qobject_cast<const TRzSpacer *>(widget);
}

} // namespace widgets
