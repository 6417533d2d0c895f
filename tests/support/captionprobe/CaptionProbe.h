#pragma once

#include <QGenericPlugin>
#include <QObject>
#include <QTimer>

// A Qt plugin that a test loads into a program it did not build itself (QT_QPA_GENERIC_PLUGINS with
// QT_PLUGIN_PATH), to see that program as its user would. Once the program's event loop runs and its
// main window is shown, the probe prints "caption: TITLE" and "icon: shown" (or "icon: none") for each
// shown top-level window on standard output and closes them, so that the program ends as if its user
// had closed it.
//
// With the parameter "connect" ("tarnwickcaptionprobe:connect") it first presses the window's
// BtnConnect as a user would, answers the login dialog with Enter (what the program's settings filled
// in stands), prints "message: TEXT" for any other dialog and closes it, and reports once the command
// has returned ("connect: returned").
//
// Every stage is bounded: a program that gets stuck prints "probe: stuck while STAGE" and ends with
// exit code 3.
class TCaptionProbe : public QObject
{
    Q_OBJECT
public:
    TCaptionProbe(bool connectFirst, int boundMs, QObject *parent = nullptr);

private:
    enum class TStage { WaitingForWindow, Connecting, Done };

    void look();
    void startConnect();
    void answerDialogs();
    void report();

    QTimer m_poll;
    int m_left;
    bool m_connectFirst;
    bool m_loginAnswered = false;
    TStage m_stage = TStage::WaitingForWindow;
};

class TCaptionProbePlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "captionprobe.json")
public:
    QObject *create(const QString &name, const QString &parameters) override;
};
