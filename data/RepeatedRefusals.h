#pragma once

// Refusals that come back at every reading: the Blocking page reads a process's last statement and
// the names of wait resources again with each reading of the list, and a login without the right is
// refused each time. The history takes such a refusal once per process and kind until its text
// changes or the statement succeeds; the page goes on showing it where the answer would be.

#include <QHash>
#include <QString>

#include <functional>

class TRepeatedRefusals
{
public:
    // While a watch lives, the data module's connection errors pass through this memory under key
    // ("inputbuffer 53", "names"): the first of a text is written, its repeats are not.
    class TWatch
    {
    public:
        TWatch(TRepeatedRefusals &refusals, QString key);
        ~TWatch();
        TWatch(const TWatch &) = delete;
        TWatch &operator=(const TWatch &) = delete;

    private:
        std::function<bool(const QString &)> m_previous;
    };

    // The statement under key succeeded: its next refusal is news again.
    void Succeeded(const QString &key) { m_last.remove(key); }
    // A new connection: every refusal is news again.
    void Clear() { m_last.clear(); }

private:
    bool IsRepeat(const QString &key, const QString &text);

    QHash<QString, QString> m_last; // key -> the text of its last refusal
};
