#include "RepeatedRefusals.h"

#include "DModule.h"

TRepeatedRefusals::TWatch::TWatch(TRepeatedRefusals &refusals, QString key)
{
    if (!DM)
        return;
    m_previous = DM->IsRepeatedError;
    DM->IsRepeatedError = [&refusals, key = std::move(key)](const QString &text) { return refusals.IsRepeat(key, text); };
}

TRepeatedRefusals::TWatch::~TWatch()
{
    if (DM)
        DM->IsRepeatedError = m_previous;
}

bool TRepeatedRefusals::IsRepeat(const QString &key, const QString &text)
{
    const auto last = m_last.constFind(key);
    if (last != m_last.constEnd() && *last == text)
        return true;
    m_last.insert(key, text);
    return false;
}
