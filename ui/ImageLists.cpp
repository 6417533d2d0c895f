#include "ImageLists.h"

#include "platform/vcl/BesideThread.h"
#include "platform/widgets/ImageList.h"
#include "platform/widgets/SvgIconEngine.h"

#include <QCoreApplication>
#include <QHash>
#include <QStringList>
#include <QSvgRenderer>
#include <QThread>

// The resource lives in a static library: nothing would pull it into the program without this call.
static void initIconResource()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    Q_UNUSED(done);
}

namespace ImageLists {

namespace {

QString picturePath(const QString &picture)
{
    return QStringLiteral(":/icons/") + picture + QStringLiteral(".svg");
}

const QStringList &barPictures()
{
    static const QStringList pictures{QStringLiteral("refresh"), QStringLiteral("refresh-disabled"),
                                      QStringLiteral("connect"), QStringLiteral("connect-disabled"),
                                      QStringLiteral("disconnect"), QStringLiteral("disconnect-disabled"),
                                      QStringLiteral("exit"), QStringLiteral("exit-disabled")};
    return pictures;
}

const QStringList &frameBarPictures()
{
    static const QStringList pictures{QStringLiteral("delete"), QStringLiteral("delete-disabled"),
                                      QStringLiteral("kill-blocking"), QStringLiteral("kill-blocking-disabled")};
    return pictures;
}

const QStringList &logPictures()
{
    static const QStringList pictures{QStringLiteral("log-information"), QStringLiteral("log-warning"),
                                      QStringLiteral("log-error"), QStringLiteral("log-killed")};
    return pictures;
}

class TPicturesReadAhead : public TReadAhead
{
public:
    TPicturesReadAhead();
    ~TPicturesReadAhead() override;

    // The picture read of path; a null one for a file that is no valid picture, as the list's own
    // reading gives.
    QSharedPointer<QSvgRenderer> Picture(const QString &path);

    static TPicturesReadAhead *current;

private:
    QHash<QString, QSharedPointer<QSvgRenderer>> m_pictures;
    vcl::TBesideThread m_reading;
    bool m_read = false;
};

TPicturesReadAhead *TPicturesReadAhead::current = nullptr;

TPicturesReadAhead::TPicturesReadAhead()
    : m_reading([this] {
          QThread *mainThread = QCoreApplication::instance()->thread();
          for (const QStringList *pictures : {&barPictures(), &frameBarPictures(), &logPictures()}) {
              for (const QString &picture : *pictures) {
                  QSharedPointer<QSvgRenderer> renderer = widgets::SvgIconEngine::load(picturePath(picture));
                  // Drawn and freed on the main thread only.
                  if (renderer)
                      renderer->moveToThread(mainThread);
                  m_pictures.insert(picturePath(picture), renderer);
              }
          }
      })
{
    current = this;
}

TPicturesReadAhead::~TPicturesReadAhead()
{
    m_reading.Join();
    if (current == this)
        current = nullptr;
}

QSharedPointer<QSvgRenderer> TPicturesReadAhead::Picture(const QString &path)
{
    if (!m_read) {
        m_reading.Join();
        m_read = true;
    }
    const auto found = m_pictures.constFind(path);
    return found != m_pictures.cend() ? *found : widgets::SvgIconEngine::load(path);
}

widgets::TImageList *create(QObject *owner, const char *name, const QStringList &pictures)
{
    initIconResource();
    auto *list = new widgets::TImageList(owner, 16, 16);
    list->setObjectName(QLatin1String(name));
    for (const QString &picture : pictures) {
        const QString path = picturePath(picture);
        if (TPicturesReadAhead::current)
            list->Add(path, TPicturesReadAhead::current->Picture(path));
        else
            list->Add(path);
    }
    return list;
}

} // namespace

widgets::TImageList *CreateBarList(QObject *owner)
{
    return create(owner, "BarList", barPictures());
}

widgets::TImageList *CreateFrameBarList(QObject *owner)
{
    return create(owner, "BarList", frameBarPictures());
}

widgets::TImageList *CreateLogList(QObject *owner)
{
    return create(owner, "LogList", logPictures());
}

std::unique_ptr<TReadAhead> ReadPicturesAhead()
{
    // The resource is registered before the reading thread looks into it.
    initIconResource();
    return std::make_unique<TPicturesReadAhead>();
}

} // namespace ImageLists
