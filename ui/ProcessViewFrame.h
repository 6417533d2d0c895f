#pragma once

#include "platform/grid/Column.h"

#include <QFrame>

class QColor;
class QFont;

namespace grid {
class TDBGridEh;
}

namespace widgets {
class TImageList;
class TRzToolbar;
class TRzToolButton;
} // namespace widgets

// The process view: the grid of server processes and the two kill commands.
class TProcessViewFRA : public QFrame
{
    Q_OBJECT
public:
    explicit TProcessViewFRA(QWidget *parent = nullptr);

    // Components, in declaration order.
    widgets::TRzToolbar *RzToolbar2 = nullptr;
    widgets::TRzToolButton *BtnDelete = nullptr;
    widgets::TRzToolButton *BtnLock = nullptr;
    grid::TDBGridEh *ProcessGrid = nullptr;
    widgets::TImageList *BarList = nullptr;

    void UpdateControls();

    // Handlers.
    void ProcessGridGetCellParams(QObject *Sender, grid::TColumnEh *Column, QFont &AFont, QColor &Background,
                                  grid::TGridDrawState State);
    void ProcessGridSortMarkingChanged(QObject *Sender);
    void BtnDeleteClick(QObject *Sender);
    void BtnLockClick(QObject *Sender);

    // The question that BtnDeleteClick asks before it kills the process spid.
    static QString ConfirmationText(const QString &spid);

private:
    void CreateColumns();
};
