#pragma once

#include <QObject>
#include <QString>

namespace vcl {

// The component that owner holds under name (its direct children), names compared without regard to case.
QObject *FindComponent(const QObject *owner, const QString &name);

} // namespace vcl
