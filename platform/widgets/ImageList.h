#pragma once

#include <QIcon>
#include <QObject>
#include <QSharedPointer>
#include <QSize>
#include <QStringList>

class QSvgRenderer;

namespace widgets {

// A numbered list of pictures of one size, drawn from SVG files. Controls refer to its pictures by index.
class TImageList : public QObject
{
    Q_OBJECT
public:
    explicit TImageList(QObject *owner = nullptr, int width = 16, int height = 16);

    // Appends the picture in file (an SVG, usually a resource such as ":/icons/refresh.svg").
    void Add(const QString &file);
    // Appends the picture of file as already read (null for a file that is no valid picture).
    void Add(const QString &file, QSharedPointer<QSvgRenderer> picture);

    int Count() const { return static_cast<int>(m_files.size()); }
    // The file of the picture at index; empty outside the list.
    QString FileName(int index) const { return m_files.value(index); }
    int Width() const { return m_size.width(); }
    int Height() const { return m_size.height(); }
    QSize Size() const { return m_size; }

    // The picture at index; a null icon outside the list.
    QIcon Icon(int index) const;
    QList<QIcon> Icons() const { return m_icons; }
    // The parsed picture at index, which its icons draw from; null outside the list or for a file that
    // is no valid picture.
    QSharedPointer<QSvgRenderer> Picture(int index) const { return m_pictures.value(index); }
    // One icon that shows the picture at index and, while disabled, the one at disabledIndex
    // (a greyed copy of the first when disabledIndex is outside the list).
    QIcon Pair(int index, int disabledIndex) const;

private:
    QSize m_size;
    QStringList m_files;
    QList<QIcon> m_icons;
    // Each file is read once: every icon made from the list draws from these.
    QList<QSharedPointer<QSvgRenderer>> m_pictures;
};

} // namespace widgets
