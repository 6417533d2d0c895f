#include "ProcessViewFrame.h"

#include "data/DModule.h"

#include <QHBoxLayout>
#include <QToolBar>
#include <QToolButton>

TProcessViewFRA::TProcessViewFRA(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("ProcessViewFRA1"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    RzToolbar2 = new QToolBar(this);
    RzToolbar2->setObjectName(QStringLiteral("RzToolbar2"));
    RzToolbar2->setOrientation(Qt::Vertical);
    RzToolbar2->setFixedWidth(33);
    BtnDelete = new QToolButton(RzToolbar2);
    BtnDelete->setObjectName(QStringLiteral("BtnDelete"));
    BtnDelete->setToolTip(QStringLiteral("Delete Process"));
    BtnLock = new QToolButton(RzToolbar2);
    BtnLock->setObjectName(QStringLiteral("BtnLock"));
    BtnLock->setToolTip(QStringLiteral("Kill all blocking process"));
    RzToolbar2->addWidget(BtnDelete);
    RzToolbar2->addWidget(BtnLock);
    layout->addWidget(RzToolbar2);
    layout->addStretch(1);
}

void TProcessViewFRA::UpdateControls()
{
    const bool connected = DM && DM->Connected;
    BtnDelete->setEnabled(connected);
    BtnLock->setEnabled(connected);
}

void TProcessViewFRA::BtnDeleteClick(QObject *)
{
}

void TProcessViewFRA::BtnLockClick(QObject *)
{
    DM->KillBlockingProcesses();
}
