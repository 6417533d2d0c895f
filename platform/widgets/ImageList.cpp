#include "ImageList.h"

#include "SvgIconEngine.h"

#include <QSvgRenderer>

#include <utility>

namespace widgets {

TImageList::TImageList(QObject *owner, int width, int height)
    : QObject(owner)
    , m_size(width, height)
{
}

void TImageList::Add(const QString &file)
{
    Add(file, SvgIconEngine::load(file));
}

void TImageList::Add(const QString &file, QSharedPointer<QSvgRenderer> picture)
{
    m_files.append(file);
    m_pictures.append(std::move(picture));
    m_icons.append(QIcon(new SvgIconEngine(m_pictures.constLast(), {})));
}

QIcon TImageList::Icon(int index) const
{
    return index >= 0 && index < m_icons.size() ? m_icons.at(index) : QIcon();
}

QIcon TImageList::Pair(int index, int disabledIndex) const
{
    if (index < 0 || index >= m_files.size())
        return QIcon();
    const bool ownDisabled = disabledIndex >= 0 && disabledIndex < m_files.size();
    return QIcon(new SvgIconEngine(m_pictures.at(index), ownDisabled ? m_pictures.at(disabledIndex) : nullptr));
}

} // namespace widgets
