#include "ImageLists.h"

#include "platform/widgets/ImageList.h"

#include <QStringList>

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

widgets::TImageList *create(QObject *owner, const char *name, const QStringList &pictures)
{
    initIconResource();
    auto *list = new widgets::TImageList(owner, 16, 16);
    list->setObjectName(QLatin1String(name));
    for (const QString &picture : pictures)
        list->Add(QStringLiteral(":/icons/") + picture + QStringLiteral(".svg"));
    return list;
}

} // namespace

widgets::TImageList *CreateBarList(QObject *owner)
{
    return create(owner, "BarList",
                  {QStringLiteral("refresh"), QStringLiteral("refresh-disabled"), QStringLiteral("connect"),
                   QStringLiteral("connect-disabled"), QStringLiteral("disconnect"),
                   QStringLiteral("disconnect-disabled"), QStringLiteral("exit"), QStringLiteral("exit-disabled")});
}

widgets::TImageList *CreateFrameBarList(QObject *owner)
{
    return create(owner, "BarList",
                  {QStringLiteral("delete"), QStringLiteral("delete-disabled"), QStringLiteral("kill-blocking"),
                   QStringLiteral("kill-blocking-disabled")});
}

widgets::TImageList *CreateLogList(QObject *owner)
{
    return create(owner, "LogList",
                  {QStringLiteral("log-information"), QStringLiteral("log-warning"), QStringLiteral("log-error"),
                   QStringLiteral("log-killed")});
}

} // namespace ImageLists
