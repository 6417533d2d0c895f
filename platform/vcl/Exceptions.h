#pragma once

#include <QString>
#include <QByteArray>
#include <exception>

namespace vcl {

// The program reports every failure as an exception that carries the text shown to the user.
class Exception : public std::exception
{
public:
    explicit Exception(QString message);
    const QString &Message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A silent abort: it ends the command that raised it and nothing is shown.
class EAbort : public Exception
{
public:
    EAbort();
};

[[noreturn]] void Abort();

} // namespace vcl
