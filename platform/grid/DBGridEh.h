#pragma once

#include "Column.h"
#include "Columns.h"
#include "FindOptions.h"

#include "platform/db/DataSet.h"
#include "platform/db/SortMarkers.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QTableView>
#include <QTimer>

#include <functional>
#include <utility>
#include <vector>

class QLabel;

namespace grid {

class TGridModelEh;
class TTitleHeaderEh;
class TIndicatorHeaderEh;
class TCellDelegateEh;

// How the grid behaves; the defaults are those of the program's process grid.
struct TDBGridEhOptions
{
    bool ReadOnly = true;          // no editing from the grid; typing searches instead
    bool RowSelect = true;         // the whole current row is selected
    bool Indicator = true;         // a narrow column at the left with an arrow on the current row
    bool ColLines = true;
    bool RowLines = true;
    bool Flat = true;              // fixed cells drawn flat instead of as raised buttons
    bool UseMultiTitle = true;     // a title that does not fit its width wraps onto further lines
    bool ColumnResize = true;      // the user drags title borders to resize columns
    bool ColumnMove = true;        // the user drags titles to reorder columns
    bool AutoSortMarking = true;   // a click on a title button steps its sort marker
    bool MultiSortMarking = true;  // Ctrl+click marks several columns
    bool IncSearch = true;         // typing searches the current column
    bool DialogFind = true;        // Ctrl+F during a search opens the find dialog
};

// A data-aware grid over a data source: a read-only table whose current row follows the dataset's
// cursor, with title buttons and sort markers, per-cell colours, incremental search, a find dialog
// and a column layout that can be saved to a file and restored. Its sort markers are read as a
// db::ISortMarkers by whoever turns them into a sort order.
class TDBGridEh : public QTableView, public db::ISortMarkers
{
    Q_OBJECT
    Q_PROPERTY(QObject *DataSource READ DataSourceObject)

public:
    explicit TDBGridEh(QWidget *parent = nullptr);
    ~TDBGridEh() override;

    db::TDataSource *DataSource() const;
    void SetDataSource(db::TDataSource *source);
    QObject *DataSourceObject() const;
    db::TDataSet *DataSet() const;    // the data source's dataset, nullptr when none

    // Columns, in display order.
    TColumnsEh &Columns() { return m_columns; }
    const TColumnsEh &Columns() const { return m_columns; }
    TColumnEh *AddColumn(const QString &fieldName);
    // Lays the columns out again after their settings were changed directly.
    void LayoutChanged();
    int DefaultColumnWidth(const TColumnEh *column) const;
    TColumnEh *CurrentColumn() const;
    void SetCurrentColumn(TColumnEh *column);

    // The sort-marked columns in the order in which they were marked.
    QList<TColumnEh *> SortMarkedColumns() const;
    // The same as field names, each descending where its marker points down.
    std::vector<db::TOrderItem> SortMarkedFields() const override;

    // The column layout file. Both raise vcl::Exception with the reason; a failed save leaves an
    // existing file as it was, a failed restore leaves the columns as they were. Restoring raises no
    // sort-marking event.
    void SaveColumnsToFile(const QString &path) const;
    void RestoreColumnsFromFile(const QString &path);

    TDBGridEhOptions Options() const { return m_options; }
    void SetOptions(const TDBGridEhOptions &options);
    QFont TitleFont() const { return m_titleFont; }
    void SetTitleFont(const QFont &font);

    // Incremental search.
    int IncSearchInterval() const { return m_incSearchInterval; }
    void SetIncSearchInterval(int milliseconds);
    bool IncSearchActive() const { return m_incSearching; }
    QString IncSearchText() const { return m_incSearchText; }
    void StartIncSearch(bool timeLimited);
    void StopIncSearch();

    // Find: moves the grid to the next row that matches and returns true, or stays and returns false.
    bool FindNext(const TFindOptionsEh &options);
    void ShowFindDialog();

    // Events, called synchronously inside the application's error display.
    // Before a data cell is drawn, with the dataset standing on the cell's row. FontColor is the
    // colour of the cell's text (a QFont carries none).
    std::function<void(QObject *Sender, TColumnEh *Column, QFont &AFont, QColor &FontColor, QColor &Background,
                       TGridDrawState State)>
        OnGetCellParams;
    // After the sort markers changed through the user's clicks.
    std::function<void(QObject *Sender)> OnSortMarkingChanged;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void keyboardSearch(const QString &search) override;

private:
    friend class TCellDelegateEh;
    using TMarking = std::vector<std::pair<const TColumnEh *, TSortMarkerEh>>;

    // Data binding.
    void DataSetChanged();
    void DataReset();
    void CursorMoved(int row);
    void MoveToRow(int row, int logicalColumn = -1);
    int CurrentRow() const;
    int CurrentLogicalColumn() const;

    // Columns.
    void RebuildColumns();
    void UpdateColumnGeometry();
    void SectionResized(int logical, int oldSize, int newSize);
    void SectionMoved(int logical, int oldVisual, int newVisual);
    void UpdateTitleHeight();
    void ApplyOptions();
    void UpdateRowHeight();

    // Drawing.
    void GetCellParams(const QModelIndex &index, QFont &font, QColor &fontColor, QColor &background, TGridDrawState state);

    // Sort markers.
    void TitleClicked(int logical, Qt::KeyboardModifiers modifiers);
    void FlushSortMarking();
    TMarking Marking() const;
    void RenumberSortMarkers(const TColumnEh *last = nullptr);
    void RaiseSortMarkingChanged();

    // Incremental search.
    bool IncSearchKey(QKeyEvent *event);
    void IncSearchType(const QString &text);
    void IncSearchStep(bool down);
    bool IncSearchMatches(int row, int logical, const QString &text) const;
    void IncSearchShow();
    void RestartIncSearchTimer();

    QPointer<db::TDataSource> m_source;
    QMetaObject::Connection m_sourceLinks[5];
    TColumnsEh m_columns;
    TGridModelEh *m_model;
    TTitleHeaderEh *m_titles;
    TIndicatorHeaderEh *m_indicator;
    TCellDelegateEh *m_delegate;
    TDBGridEhOptions m_options;
    QFont m_titleFont;
    bool m_titleFontSet = false;

    bool m_applying = false;          // the grid itself moves or resizes sections
    bool m_followingCursor = false;   // the current index is being set from the dataset's cursor
    int m_lastColumn = 0;             // the current logical column, kept over resets

    bool m_cellParamsFailed = false;  // the cell event has raised since the last reset

    bool m_markingPending = false;    // Ctrl+clicks whose event waits for the Ctrl key's release
    TMarking m_markingBefore;

    int m_incSearchInterval = 1500;
    bool m_incSearching = false;
    bool m_incTimeLimited = true;
    QString m_incSearchText;
    QTimer m_incSearchTimer;
    QLabel *m_incSearchLabel = nullptr;
};

} // namespace grid
