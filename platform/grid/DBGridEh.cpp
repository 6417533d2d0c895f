/*
 * Keeps a table view, its owned column collection and a dataset's cursor in step, in both
 * directions. Signals from the data source end in CursorMoved, which moves the current cell; a
 * move made in the view comes back through currentChanged, which moves the dataset, and
 * m_followingCursor keeps the first path from triggering the second. A changed collection runs
 * RebuildColumns, which feeds the model and then the title sections, while title drags write
 * widths and order back to the collection; m_applying marks the sections the grid moves itself.
 * Painting asks GetCellParams for cell colours, and input handlers end or feed the incremental
 * search and the pending sort marking.
 */
#include "DBGridEh.h"
#include "CellDelegate.h"
#include "ColumnLayoutFile.h"
#include "GridModel.h"
#include "IndicatorHeader.h"
#include "TitleHeader.h"

#include "platform/db/DataSet.h"
#include "platform/vcl/Application.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QToolTip>

namespace grid {

// The model must exist before the titles, which are given it; members are built in the order of
// their declaration, not of this list.
TDBGridEh::TDBGridEh(QWidget *parent)
    : QTableView(parent)
    , m_model(new TGridModelEh(this))
    , m_titles(new TTitleHeaderEh(m_model, this))
    , m_indicator(new TIndicatorHeaderEh(this))
    , m_delegate(new TCellDelegateEh(this))
{
    // Any change to the collection that reports itself lands in RebuildColumns, so callers of Add
    // or Assign need no layout call of their own.
    m_columns.m_changed = [this] { RebuildColumns(); };

    setModel(m_model);
    setHorizontalHeader(m_titles);
    setVerticalHeader(m_indicator);
    setItemDelegate(m_delegate);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setShowGrid(false);          // the delegate draws the lines that the options ask for
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(true);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFocusPolicy(Qt::StrongFocus);
    m_model->SetLocale(locale());

    m_titleFont = font();
    m_titleFont.setBold(true);
    m_titles->SetTitleFont(m_titleFont);

    // Both section signals fire for the grid's own changes as well as for the user's drags; the
    // slots tell them apart by m_applying.
    connect(m_titles, &QHeaderView::sectionResized, this, &TDBGridEh::SectionResized);
    connect(m_titles, &QHeaderView::sectionMoved, this, &TDBGridEh::SectionMoved);
    connect(m_titles, &TTitleHeaderEh::TitleClicked, this, &TDBGridEh::TitleClicked);
    connect(m_titles, &TTitleHeaderEh::TitlePressed, this, [this] {
        StopIncSearch();
        setFocus(Qt::MouseFocusReason);
    });

    m_incSearchTimer.setSingleShot(true);
    connect(&m_incSearchTimer, &QTimer::timeout, this, &TDBGridEh::StopIncSearch);
    // A child of the viewport, so IncSearchShow can place it with the viewport coordinates of rows
    // and columns.
    m_incSearchLabel = new QLabel(viewport());
    m_incSearchLabel->setObjectName(QStringLiteral("IncSearchLabel"));
    m_incSearchLabel->setFrameShape(QFrame::Box);
    m_incSearchLabel->setAutoFillBackground(true);
    m_incSearchLabel->setPalette(QToolTip::palette());
    m_incSearchLabel->setMargin(1);
    m_incSearchLabel->hide();

    // Comes after the headers, the delegate and the label are in place, since it sets up the first
    // two and may stop a search.
    ApplyOptions();
    UpdateRowHeight();
}

TDBGridEh::~TDBGridEh()
{
    // The application-wide filter belongs to the pending state, so it goes with it.
    if (m_markingPending)
        qApp->removeEventFilter(this);
    // The callback captures this, so it is dropped before the members are torn down.
    m_columns.m_changed = nullptr;
}

// --- Data binding ---

db::TDataSource *TDBGridEh::DataSource() const
{
    return m_source;
}

QObject *TDBGridEh::DataSourceObject() const
{
    return m_source;
}

// The dataset as the model holds it, which forgets a dataset that is destroyed.
db::TDataSet *TDBGridEh::DataSet() const
{
    return m_model->DataSet();
}

// Each new source replaces the links of the old one, so a former source can no longer move this
// grid. Disconnecting links that were never made does no harm, which covers the first call.
// Passing nullptr unbinds the grid and still runs DataSetChanged, which empties the model's
// dataset.
void TDBGridEh::SetDataSource(db::TDataSource *source)
{
    if (source == m_source)
        return;
    for (auto &link : m_sourceLinks)
        disconnect(link);
    m_source = source;
    if (source) {
        m_sourceLinks[0] = connect(source, &db::TDataSource::DataSetChanged, this, &TDBGridEh::DataSetChanged);
        m_sourceLinks[1] = connect(source, &db::TDataSource::DataReset, this, &TDBGridEh::DataReset);
        m_sourceLinks[2] = connect(source, &db::TDataSource::RecordChanged, this, [this](int row) { m_model->RowChanged(row); });
        m_sourceLinks[3] = connect(source, &db::TDataSource::CurrentChanged, this, &TDBGridEh::CursorMoved);
        // The QPointer already reads null when destroyed is emitted, so DataSetChanged then binds
        // the model to no dataset.
        m_sourceLinks[4] = connect(source, &QObject::destroyed, this, &TDBGridEh::DataSetChanged);
    }
    DataSetChanged();
}

void TDBGridEh::DataSetChanged()
{
    StopIncSearch();
    // A new dataset gives the cell event another chance after an error; DataReset does the same
    // for new rows.
    m_cellParamsFailed = false;
    m_model->SetDataSet(m_source ? m_source->DataSet() : nullptr);
    const db::TDataSet *dataSet = DataSet();
    // The dataset is read back from the model just bound. With none, -1 takes the arrow off the
    // indicator.
    CursorMoved(dataSet ? dataSet->RecNo() : -1);
}

void TDBGridEh::DataReset()
{
    StopIncSearch();
    m_cellParamsFailed = false;
    // The dataset stays the same and its rows are taken anew, so the row count that CursorMoved
    // checks against must be refreshed first.
    m_model->ResetRows();
    const db::TDataSet *dataSet = DataSet();
    CursorMoved(dataSet ? dataSet->RecNo() : -1);
}

// The dataset's cursor moved: the grid's current row follows it.
void TDBGridEh::CursorMoved(int row)
{
    // A cursor outside the model's rows clears the arrow but leaves the current cell where it is.
    if (row < 0 || row >= m_model->rowCount()) {
        m_indicator->SetCurrentRow(-1);
        return;
    }
    // Already on that row: moving again would scroll the view and reset the selection for nothing.
    if (currentIndex().isValid() && currentIndex().row() == row) {
        m_indicator->SetCurrentRow(row);
        return;
    }
    // The selection model reports the new index before MoveToRow returns, so currentChanged runs
    // while the flag is set and doesn't write the row back to the dataset.
    m_followingCursor = true;
    MoveToRow(row);
    m_followingCursor = false;
}

void TDBGridEh::MoveToRow(int row, int logicalColumn)
{
    if (logicalColumn < 0)
        logicalColumn = CurrentLogicalColumn();
    // With no shown column the column is still -1 here, the index is invalid and the current cell
    // stays.
    const QModelIndex index = m_model->index(row, logicalColumn);
    if (!index.isValid())
        return;
    // The flags are given outright because the selection must follow the options and not the keys
    // held at the moment. With RowSelect the whole row is taken, otherwise the one cell.
    QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::ClearAndSelect;
    if (m_options.RowSelect)
        flags |= QItemSelectionModel::Rows;
    selectionModel()->setCurrentIndex(index, flags);
    scrollTo(index);
}

void TDBGridEh::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    m_indicator->SetCurrentRow(current.isValid() ? current.row() : -1);
    // An invalid index leaves m_lastColumn and the dataset's cursor alone, so the user's column
    // outlives the loss of the current cell.
    if (!current.isValid())
        return;
    // The search text belongs to one column, so a change of column ends the search; a move within
    // the column leaves it running.
    if (current.column() != m_lastColumn) {
        m_lastColumn = current.column();
        StopIncSearch();
    }
    if (m_followingCursor)
        return;
    db::TDataSet *dataSet = DataSet();
    // The comparison saves a needless move of the dataset. If SetRecNo answers with
    // CurrentChanged, CursorMoved finds the row already current and goes no further.
    if (dataSet && dataSet->Active() && dataSet->RecNo() != current.row())
        dataSet->SetRecNo(current.row());
}

int TDBGridEh::CurrentRow() const
{
    const QModelIndex index = currentIndex();
    return index.isValid() ? index.row() : -1;
}

// The logical column that the user stands in; hidden columns give way to the first shown one.
int TDBGridEh::CurrentLogicalColumn() const
{
    const int count = m_model->columnCount();
    if (m_lastColumn >= 0 && m_lastColumn < count && !m_titles->isSectionHidden(m_lastColumn))
        return m_lastColumn;
    // Walks in display order, so the fallback is the leftmost shown column. The result is -1 when
    // every column is hidden or there are none.
    for (int visual = 0; visual < count; ++visual) {
        const int logical = m_titles->logicalIndex(visual);
        if (!m_titles->isSectionHidden(logical))
            return logical;
    }
    return -1;
}

TColumnEh *TDBGridEh::CurrentColumn() const
{
    return m_model->ColumnAt(CurrentLogicalColumn());
}

void TDBGridEh::SetCurrentColumn(TColumnEh *column)
{
    const int logical = m_model->LogicalIndexOf(column);
    if (logical < 0)
        return;
    // Remembered even when there is no current row, so the next MoveToRow without a column lands
    // here.
    m_lastColumn = logical;
    const int row = CurrentRow();
    if (row >= 0)
        MoveToRow(row, logical);
}

// --- Columns ---

TColumnEh *TDBGridEh::AddColumn(const QString &fieldName)
{
    return m_columns.Add(fieldName);
}

void TDBGridEh::LayoutChanged()
{
    RebuildColumns();
}

int TDBGridEh::DefaultColumnWidth(const TColumnEh *column) const
{
    // Room for ten digits, or for the title on one line, whichever is wider, within reason.
    const QFontMetrics data(font());
    // With digits 7 pixels wide the floor is 7 * 10 + 6 = 76. A caption of 120 pixels gives 128,
    // and one of 300 gives 308, which is cut to 250. Without a column the digits alone decide.
    const QFontMetrics title(m_titleFont);
    const int digits = data.horizontalAdvance(QLatin1Char('0')) * 10 + 6;
    const int caption = column ? title.horizontalAdvance(column->DisplayCaption()) + 8 : 0;
    return qMin(qMax(digits, caption), 250);
}

// The collection changed as a whole: the grid's model takes the columns in their display order.
void TDBGridEh::RebuildColumns()
{
    const TColumnEh *current = m_model->ColumnAt(m_lastColumn);   // compared, never read
    StopIncSearch();
    // The pending marking is dropped without raising its event: m_markingBefore refers to columns
    // by pointer, and the change may have removed them.
    if (m_markingPending) {
        m_markingPending = false;
        qApp->removeEventFilter(this);
    }
    // The moves below must not reach SectionMoved, which would reorder the changed collection by
    // the columns the model still holds.
    m_applying = true;
    // Undoes the user's drags, so that logical and visual order agree before the model takes the
    // list in display order. From the order 2, 0, 1 the first step gives 0, 2, 1 and the second 0,
    // 1, 2.
    for (int visual = 0; visual < m_titles->count(); ++visual)
        m_titles->moveSection(m_titles->visualIndex(visual), visual);
    std::vector<TColumnEh *> list;
    list.reserve(m_columns.size());
    // The model gets plain pointers; the collection keeps ownership, so the model needs a new list
    // whenever the collection changes.
    for (const auto &column : m_columns)
        list.push_back(column.get());
    m_model->SetColumns(std::move(list));
    m_applying = false;
    // The user's column is found again by identity, wherever it now stands; if it is gone, the
    // first column takes its place.
    const int logical = m_model->LogicalIndexOf(current);
    m_lastColumn = logical >= 0 ? logical : 0;
    UpdateColumnGeometry();
    const db::TDataSet *dataSet = DataSet();
    // Sets the current cell again on the dataset's row, in case the new columns cost the grid its
    // current index.
    CursorMoved(dataSet ? dataSet->RecNo() : -1);
}

void TDBGridEh::UpdateColumnGeometry()
{
    // Without the guard SectionResized would store these sizes as if dragged: a hidden column
    // would get width 0, and a column with a negative Width, which asks for the default, would be
    // fixed at today's default.
    m_applying = true;
    for (int logical = 0; logical < m_model->columnCount(); ++logical) {
        const TColumnEh *column = m_model->ColumnAt(logical);
        if (!column->Visible) {
            m_titles->setSectionHidden(logical, true);
            continue;
        }
        m_titles->setSectionHidden(logical, false);
        const int width = column->Width >= 0 ? column->Width : DefaultColumnWidth(column);
        if (m_titles->sectionSize(logical) != width)
            m_titles->resizeSection(logical, width);
    }
    m_applying = false;
    UpdateTitleHeight();
}

// The user dragged a title border.
void TDBGridEh::SectionResized(int logical, int, int newSize)
{
    // While the grid sets the widths itself, the titles' height is worked out once, after the last.
    if (m_applying)
        return;
    // The dragged width replaces the default, so later font changes no longer alter this column's
    // width.
    if (TColumnEh *column = m_model->ColumnAt(logical))
        column->Width = newSize;
    UpdateTitleHeight();
}

// The user dragged a title to another place: the collection takes the order shown.
void TDBGridEh::SectionMoved(int, int, int)
{
    if (m_applying)
        return;
    // Reorders the storage directly and reports no change, so no rebuild runs in the middle of a
    // drag. The model keeps its logical order: with A, B, C and C dragged to the front, the
    // collection becomes C, A, B while the model stays A, B, C until the next RebuildColumns.
    TColumnsEh::Storage &items = m_columns.m_items;
    TColumnsEh::Storage reordered;
    reordered.reserve(items.size());
    for (int visual = 0; visual < m_titles->count(); ++visual) {
        const TColumnEh *column = m_model->ColumnAt(m_titles->logicalIndex(visual));
        // Items already taken are null after the move, hence the test before the comparison.
        for (auto &item : items) {
            if (item && item.get() == column) {
                reordered.push_back(std::move(item));
                break;
            }
        }
    }
    // Columns that no title section stands for keep their place at the end; without this pass they
    // would be destroyed with the old storage.
    for (auto &item : items) {
        if (item)
            reordered.push_back(std::move(item));
    }
    items = std::move(reordered);
}

void TDBGridEh::UpdateTitleHeight()
{
    // The cached height must go first, because updateGeometries asks the header for its size hint.
    // The repaint covers the case where the height stays but the wrapping changes.
    m_titles->InvalidateHeight();
    updateGeometries();
    m_titles->viewport()->update();
}

void TDBGridEh::SetOptions(const TDBGridEhOptions &options)
{
    m_options = options;
    ApplyOptions();
}

void TDBGridEh::ApplyOptions()
{
    setSelectionBehavior(m_options.RowSelect ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    m_indicator->setVisible(m_options.Indicator);
    m_indicator->SetFlat(m_options.Flat);
    m_titles->SetFlat(m_options.Flat);
    m_titles->SetMultiTitle(m_options.UseMultiTitle);
    m_titles->setSectionResizeMode(m_options.ColumnResize ? QHeaderView::Interactive : QHeaderView::Fixed);
    m_titles->setSectionsMovable(m_options.ColumnMove);
    m_delegate->SetLines(m_options.ColLines, m_options.RowLines);
    setFrameShape(m_options.Flat ? QFrame::Box : QFrame::StyledPanel);
    setFrameShadow(m_options.Flat ? QFrame::Plain : QFrame::Sunken);
    // Switching the option off also ends a search that is under way.
    if (!m_options.IncSearch)
        StopIncSearch();
    UpdateTitleHeight();
    viewport()->update();
}

void TDBGridEh::SetTitleFont(const QFont &font)
{
    m_titleFont = font;
    // From now on a change of the grid's font leaves the title font alone.
    m_titleFontSet = true;
    m_titles->SetTitleFont(font);
    // Default widths are measured in the title font, so they have to be worked out again.
    UpdateColumnGeometry();
}

// Every row has the same height, taken from the font, so nothing is measured per row.
void TDBGridEh::UpdateRowHeight()
{
    // A font 16 pixels high gives rows of 20.
    const int height = fontMetrics().height() + 4;
    m_indicator->setMinimumSectionSize(1);
    m_indicator->setDefaultSectionSize(height);
}

void TDBGridEh::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    switch (event->type()) {
    case QEvent::FontChange:
        // Until SetTitleFont is called, the title font is the grid's own font made bold.
        if (!m_titleFontSet) {
            m_titleFont = font();
            m_titleFont.setBold(true);
            m_titles->SetTitleFont(m_titleFont);
        }
        UpdateRowHeight();
        UpdateColumnGeometry();
        break;
    case QEvent::LocaleChange:
        m_model->SetLocale(locale());
        viewport()->update();
        break;
    default:
        break;
    }
}

void TDBGridEh::showEvent(QShowEvent *event)
{
    // Settings given to the columns directly before the grid was shown.
    UpdateColumnGeometry();
    QTableView::showEvent(event);
}

// --- Drawing ---

// The cell event sees the dataset standing on the drawn row. An error in it is shown once, after
// the paint, and the rest of the grid is drawn with the plain colours until the data is read again.
void TDBGridEh::GetCellParams(const QModelIndex &index, QFont &font, QColor &fontColor, QColor &background,
                              TGridDrawState state)
{
    // After an error the event stays off until DataSetChanged or DataReset clears the flag, so a
    // faulty handler doesn't raise once per cell.
    if (!OnGetCellParams || m_cellParamsFailed)
        return;
    TColumnEh *column = m_model->ColumnAt(index.column());
    db::TDataSet *dataSet = m_model->DataSet();
    if (!column || !dataSet)
        return;
    // The handler works on copies, so one that throws halfway leaves the caller's font and colours
    // untouched.
    QFont cellFont = font;
    QColor cellFontColor = fontColor;
    QColor cellBackground = background;
    try {
        // Needs a name to live through the event call; an unnamed object would be gone before the
        // handler ran.
        db::TDataSet::TDrawRecord record(dataSet, index.row());
        OnGetCellParams(this, column, cellFont, cellFontColor, cellBackground, state);
    } catch (...) {
        m_cellParamsFailed = true;
        // Runs from the event loop, once painting is over. The captured pointer keeps the
        // exception alive until then, and naming the grid as context cancels the call if the grid
        // is destroyed first.
        QTimer::singleShot(0, this, [error = std::current_exception()] { vcl::Application()->HandleException(error); });
        return;
    }
    font = cellFont;
    fontColor = cellFontColor;
    background = cellBackground;
}

// --- Column layout file ---

void TDBGridEh::SaveColumnsToFile(const QString &path) const
{
    WriteColumnLayoutFile(path, m_columns);
}

void TDBGridEh::RestoreColumnsFromFile(const QString &path)
{
    // Reading comes first and into a local, so an exception leaves the collection untouched.
    TColumnsEh::Storage columns = ReadColumnLayoutFile(path);
    m_columns.Assign(std::move(columns));
    RenumberSortMarkers();
    // Assign has already laid out the titles, but before the markers were renumbered, so the
    // height is taken once more.
    UpdateTitleHeight();
}

// --- Input ---

void TDBGridEh::keyPressEvent(QKeyEvent *event)
{
    // The search sees each key first. A key that merely ends it, such as an arrow, comes back as
    // not taken and still moves the cell.
    if (IncSearchKey(event)) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TDBGridEh::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Control)
        FlushSortMarking();
    QTableView::keyReleaseEvent(event);
}

void TDBGridEh::focusOutEvent(QFocusEvent *event)
{
    StopIncSearch();
    // Once focus is elsewhere the release of Ctrl may not arrive here, so the marking is settled
    // now.
    FlushSortMarking();
    QTableView::focusOutEvent(event);
}

void TDBGridEh::mousePressEvent(QMouseEvent *event)
{
    StopIncSearch();
    QTableView::mousePressEvent(event);
}

// While Ctrl+clicks wait for their event, the Ctrl key's release is watched wherever it goes.
bool TDBGridEh::eventFilter(QObject *watched, QEvent *event)
{
    // Only watches: the event goes on to its receiver. Deactivation counts as a release, because
    // Ctrl let go in another program isn't reported to this one.
    if (m_markingPending) {
        if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Control)
            FlushSortMarking();
        else if (event->type() == QEvent::ApplicationDeactivate)
            FlushSortMarking();
    }
    return QTableView::eventFilter(watched, event);
}

// Qt's own type-ahead is replaced by the incremental search.
void TDBGridEh::keyboardSearch(const QString &)
{
}

} // namespace grid
