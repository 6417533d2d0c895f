#pragma once

#include <QProxyStyle>

namespace widgets {

// The application's own style, unchanged but for where one picture comes from: the tool bars'
// extension buttons (shown when a bar is too short for its buttons) get the style's own pictures
// read as the PNG files they are, when they are first drawn. Asked for them, the style itself hands
// the files to an image reader that first offers each file to every image-format plugin, which loads
// all of them; every tool bar asks in its constructor, so that cost fell on the start of every run.
class TFormStyle : public QProxyStyle
{
    Q_OBJECT
public:
    // Without a base: over the style that the application would choose itself (the desktop's, or
    // QT_STYLE_OVERRIDE). Takes base.
    explicit TFormStyle(QStyle *base = nullptr);

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
};

} // namespace widgets
