#pragma once

#include "platform/grid/Column.h"

#include <QFrame>
#include <QStringList>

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
    void ProcessGridGetCellParams(QObject *Sender, grid::TColumnEh *Column, QFont &AFont, QColor &FontColor,
                                  QColor &Background, grid::TGridDrawState State);
    void ProcessGridSortMarkingChanged(QObject *Sender);
    void BtnDeleteClick(QObject *Sender);
    void BtnLockClick(QObject *Sender);

    // The question that BtnDeleteClick asks before it kills the process spid.
    static QString ConfirmationText(const QString &spid);

    // The fields of the design-time columns: every column that the process list has.
    static QStringList DesignFieldNames();
    // Restores the grid's columns from a layout file, and with them the order of the list: the restored
    // sort markers order the next reading. A file that cannot be read, or that names a column the process
    // list does not have, raises vcl::Exception and leaves the columns and the order as they were.
    void RestoreColumnLayout(const QString &path);
    // Gives the process statement the order of the grid's sort markers, without reading the list.
    void ApplySortOrder();
    void SaveColumnLayout(const QString &path) const;

private:
    void CreateColumns();
};
