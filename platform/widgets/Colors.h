#pragma once

#include <QColor>

namespace widgets {

// Colour values of the original platform: red in the lowest byte, then green, then blue.
inline QColor ColorFromValue(quint32 value)
{
    return QColor(static_cast<int>(value & 0xff), static_cast<int>((value >> 8) & 0xff),
                  static_cast<int>((value >> 16) & 0xff));
}

inline quint32 ValueFromColor(const QColor &color)
{
    return static_cast<quint32>(color.red()) | (static_cast<quint32>(color.green()) << 8)
        | (static_cast<quint32>(color.blue()) << 16);
}

} // namespace widgets
