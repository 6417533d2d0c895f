#pragma once

#include <QGenericPlugin>
#include <QObject>
#include <QTimer>

// A Qt plugin that a test loads into a program it did not build itself (QT_QPA_GENERIC_PLUGINS with
// QT_PLUGIN_PATH): once the program's event loop runs and a window of it is shown, the probe prints
// "caption: TITLE" and "icon: shown" (or "icon: none") for each shown top-level window on standard
// output and closes them, so that the program ends as if its user had closed it. A program that shows
// no window within the bound ends with exit code 3 and "caption: none".
class TCaptionProbe : public QObject
{
    Q_OBJECT
public:
    explicit TCaptionProbe(int boundMs, QObject *parent = nullptr);

private:
    void look();

    QTimer m_poll;
    int m_left;
};

class TCaptionProbePlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "captionprobe.json")
public:
    QObject *create(const QString &name, const QString &parameters) override;
};
