#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace widgets {

// The application's error display, as the program's users see it: a modal message box with the text,
// or a TErrorBox below when the text is long. Made the default display of vcl::TApplication (which
// links no widgets) by UseErrorBoxes(), called once the application object exists.
void UseErrorBoxes();

// The default error display's box for a text too long for a plain message box: one call of the
// driver can return thousands of messages, and a box that grows with them pushes its own OK button
// off the screen. The text scrolls; the box is never taller or wider than the screen's free area
// and stands inside it, its OK button on screen.
class TErrorBox : public QDialog
{
    Q_OBJECT
public:
    TErrorBox(const QString &title, const QString &text, QWidget *parent = nullptr);

    QPlainTextEdit *TextView() const { return m_text; }
    QPushButton *OkButton() const { return m_ok; }

    // Whether a text is shown in this box rather than in a plain message box.
    static bool IsLong(const QString &text);

private:
    QPlainTextEdit *m_text = nullptr;
    QPushButton *m_ok = nullptr;
};

} // namespace widgets
