#pragma once

#include <QFrame>

class QToolBar;
class QToolButton;

// The process view: the grid of server processes and the two kill commands.
class TProcessViewFRA : public QFrame
{
    Q_OBJECT
public:
    explicit TProcessViewFRA(QWidget *parent = nullptr);

    QToolBar *RzToolbar2 = nullptr;
    QToolButton *BtnDelete = nullptr;
    QToolButton *BtnLock = nullptr;

    void UpdateControls();
    void BtnDeleteClick(QObject *Sender);
    void BtnLockClick(QObject *Sender);
};
