#include "ImageList.h"

#include "SvgIconEngine.h"

namespace widgets {

TImageList::TImageList(QObject *owner, int width, int height)
    : QObject(owner)
    , m_size(width, height)
{
}

void TImageList::Add(const QString &file)
{
    m_files.append(file);
    m_icons.append(SvgIconEngine::fromFile(file));
}

QIcon TImageList::Icon(int index) const
{
    return index >= 0 && index < m_icons.size() ? m_icons.at(index) : QIcon();
}

QIcon TImageList::Pair(int index, int disabledIndex) const
{
    if (index < 0 || index >= m_files.size())
        return QIcon();
    const QString disabled = disabledIndex >= 0 && disabledIndex < m_files.size() ? m_files.at(disabledIndex) : QString();
    return SvgIconEngine::pair(m_files.at(index), disabled);
}

} // namespace widgets
