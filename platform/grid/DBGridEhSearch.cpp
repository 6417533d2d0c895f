// Incremental search in the current column and the find dialog's search.
#include "DBGridEh.h"
#include "FindDialog.h"
#include "GridModel.h"
#include "TitleHeader.h"

#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>

#include <algorithm>

namespace grid {

namespace {

// Surrogates are let through because a character beyond the 16-bit range arrives as two halves,
// neither of which counts as printable alone. Keys without text and control characters such as
// Return fail the test.
bool IsPrintableText(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint() || c.isSurrogate(); });
}

// A stored value as text, for the find that does not compare the displayed form.
QString StoredText(const QVariant &value)
{
    // A null reads as empty text, which no find can hit, since FindNext turns down an empty search
    // text.
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        // Bytes are searched as upper-case hex without separators: 0x0A 0xFF reads as 0AFF.
        return QString::fromLatin1(value.toByteArray().toHex().toUpper());
    case QMetaType::QDateTime:
        return value.toDateTime().toString(Qt::ISODateWithMs);
    default:
        return value.toString();
    }
}

} // namespace

void TDBGridEh::SetIncSearchInterval(int milliseconds)
{
    // Zero would end a search as soon as it began. A timer already running keeps its old interval
    // until the next key restarts it.
    m_incSearchInterval = qMax(1, milliseconds);
}

// Also restarts a running search from empty text. The label stays hidden until a first character
// is accepted.
void TDBGridEh::StartIncSearch(bool timeLimited)
{
    m_incSearching = true;
    m_incTimeLimited = timeLimited;
    m_incSearchText.clear();
    IncSearchShow();
    RestartIncSearchTimer();
}

void TDBGridEh::StopIncSearch()
{
    // Makes the call free when nothing is being searched, so the grid's handlers can call it on
    // every press, reset or focus change.
    if (!m_incSearching)
        return;
    m_incSearching = false;
    m_incSearchText.clear();
    m_incSearchTimer.stop();
    // With the flag already cleared, this hides the label.
    IncSearchShow();
}

void TDBGridEh::RestartIncSearchTimer()
{
    // Starting a running timer begins the full interval again, so the limit counts from the last
    // search key and not from the start.
    if (m_incSearching && m_incTimeLimited)
        m_incSearchTimer.start(m_incSearchInterval);
    else
        m_incSearchTimer.stop();
}

// The keys of the incremental search; true when the key was taken.
bool TDBGridEh::IncSearchKey(QKeyEvent *event)
{
    // The keypad flag is masked out so that exact comparisons hold for keypad keys too.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    const int key = event->key();

    if (key == Qt::Key_F && modifiers == Qt::ControlModifier) {
        // The first Ctrl+F starts a search without a time limit, the second goes on to the dialog.
        // With IncSearch off the first one goes there directly. The key is taken even when
        // DialogFind is off.
        if (m_incSearching || !m_options.IncSearch) {
            StopIncSearch();
            if (m_options.DialogFind)
                ShowFindDialog();
        } else {
            StartIncSearch(false);
        }
        return true;
    }
    if (!m_options.IncSearch || !m_options.ReadOnly)
        return false;

    const QString text = event->text();
    const bool printable = IsPrintableText(text) && !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (!m_incSearching) {
        // In an empty grid the key is left to the view, since no row could match.
        if (!printable || m_model->rowCount() == 0)
            return false;
        StartIncSearch(true);
        IncSearchType(text);
        return true;
    }

    // Modifiers pressed alone must not end the search, or Ctrl+Enter could not be reached.
    switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
        return false;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (ctrl) {
            // Ctrl+Enter goes to the next match below and Ctrl+Shift+Enter to the one above; both
            // keep the search open, while plain Enter closes it.
            IncSearchStep(!shift);
            RestartIncSearchTimer();
        } else {
            StopIncSearch();
        }
        return true;
    case Qt::Key_Escape:
    case Qt::Key_F2:
        StopIncSearch();
        return true;
    case Qt::Key_Backspace:
        if (!m_incSearchText.isEmpty()) {
            // A character made of two surrogates is removed whole, so no lone half stays in the
            // text.
            m_incSearchText.chop(m_incSearchText.size() >= 2 && m_incSearchText.back().isLowSurrogate() ? 2 : 1);
        }
        // The row stays where it is, and the search goes on even when the text is now empty.
        IncSearchShow();
        RestartIncSearchTimer();
        return true;
    default:
        break;
    }
    if (printable) {
        IncSearchType(text);
        return true;
    }
    // Any other key ends the search and does what it always does.
    StopIncSearch();
    return false;
}

bool TDBGridEh::IncSearchMatches(int row, int logical, const QString &text) const
{
    // Compares the displayed text, not the stored value, and from its beginning.
    return m_model->CellText(row, logical).startsWith(text, Qt::CaseInsensitive);
}

// A typed character extends the search text only if some row then matches.
void TDBGridEh::IncSearchType(const QString &text)
{
    const int logical = CurrentLogicalColumn();
    const QString candidate = m_incSearchText + text;
    int found = -1;
    if (logical >= 0) {
        const int current = CurrentRow();
        // The current row is tried first so that the cursor rests while it still matches.
        // Otherwise the scan starts at the top row and not below the current one. With "ab" typed
        // and "c" following, a current row "Abcd" stays current.
        if (current >= 0 && IncSearchMatches(current, logical, candidate)) {
            found = current;
        } else {
            const int rows = m_model->rowCount();
            for (int row = 0; row < rows && found < 0; ++row) {
                if (IncSearchMatches(row, logical, candidate))
                    found = row;
            }
        }
    }
    if (found >= 0) {
        m_incSearchText = candidate;
        if (found != CurrentRow())
            MoveToRow(found, logical);
    } else {
        // The rejected character is dropped and the earlier text stays, so the next key extends
        // what still matches.
        QApplication::beep();
    }
    IncSearchShow();
    RestartIncSearchTimer();
}

void TDBGridEh::IncSearchStep(bool down)
{
    const int logical = CurrentLogicalColumn();
    const int current = CurrentRow();
    if (logical < 0 || current < 0)
        return;
    const int rows = m_model->rowCount();
    const int step = down ? 1 : -1;
    // Stops at either end without wrapping, and the row then stays as it is. Every row matches an
    // empty text, so the step then moves by a single row.
    for (int row = current + step; row >= 0 && row < rows; row += step) {
        if (IncSearchMatches(row, logical, m_incSearchText)) {
            MoveToRow(row, logical);
            break;
        }
    }
    IncSearchShow();
}

// The search text stands in a small label just under the current column's title.
void TDBGridEh::IncSearchShow()
{
    if (!m_incSearching || m_incSearchText.isEmpty()) {
        m_incSearchLabel->hide();
        return;
    }
    m_incSearchLabel->setText(m_incSearchText);
    m_incSearchLabel->adjustSize();
    const int logical = CurrentLogicalColumn();
    int x = logical >= 0 ? columnViewportPosition(logical) : 0;
    // Keeps the label inside the view: at x 260 with a label of 80 in a viewport of 300 it moves
    // to 220. The inner qMax keeps the upper bound from falling below 0 when the label is wider
    // than the viewport.
    x = qBound(0, x, qMax(0, viewport()->width() - m_incSearchLabel->width()));
    int y = 0;
    const int row = CurrentRow();
    if (row >= 0) {
        // Below the current row, or above it where it is the last one in view.
        const int top = rowViewportPosition(row);
        // With a row at 180 of height 20, a label of 18 and a viewport of 200, the space below
        // would end at 218, so the label goes to 180 - 18 = 162.
        const int height = rowHeight(row);
        y = top + height + m_incSearchLabel->height() <= viewport()->height() ? top + height : top - m_incSearchLabel->height();
        y = qMax(0, y);
    }
    m_incSearchLabel->move(x, y);
    m_incSearchLabel->show();
    m_incSearchLabel->raise();
}

// --- Find ---

bool TDBGridEh::FindNext(const TFindOptionsEh &options)
{
    const int rows = m_model->rowCount();
    if (rows == 0 || options.Text.isEmpty())
        return false;

    // Shown columns are gathered in display order, so the leftmost hit in a row is the one the
    // grid moves to.
    std::vector<int> columns;
    if (options.AllColumns) {
        for (int visual = 0; visual < m_titles->count(); ++visual) {
            const int logical = m_titles->logicalIndex(visual);
            if (!m_titles->isSectionHidden(logical))
                columns.push_back(logical);
        }
    } else {
        // A given column that is not in the grid yields a negative index and ends the find without
        // a move.
        const int logical = options.Column ? m_model->LogicalIndexOf(options.Column) : CurrentLogicalColumn();
        if (logical < 0)
            return false;
        columns.push_back(logical);
    }

    const Qt::CaseSensitivity sensitivity = options.CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // Returns the logical column of the first hit in the row, or -1. The find goes row by row, so
    // a second hit in the same row gets no stop of its own.
    auto matchIn = [&](int row) {
        for (const int logical : columns) {
            const QString value = options.DisplayedForm ? m_model->CellText(row, logical) : StoredText(m_model->Value(row, logical));
            bool hit = false;
            switch (options.Match) {
            case fmAnyPartEh:
                hit = value.contains(options.Text, sensitivity);
                break;
            case fmWholeFieldEh:
                hit = value.compare(options.Text, sensitivity) == 0;
                break;
            case fmFromBeginningEh:
                hit = value.startsWith(options.Text, sensitivity);
                break;
            }
            if (hit)
                return logical;
        }
        return -1;
    };

    const int current = CurrentRow();
    auto tryRow = [&](int row) {
        const int logical = matchIn(row);
        if (logical < 0)
            return false;
        MoveToRow(row, logical);
        return true;
    };
    switch (options.Direction) {
    case fdDownEh:
        // Without a current row, current is -1 and the scan begins at row 0.
        for (int row = current + 1; row < rows; ++row) {
            if (tryRow(row))
                return true;
        }
        break;
    case fdUpEh:
        // Without a current row the scan begins at the last one: 10 rows give 9. From row 0 it has
        // nothing to visit.
        for (int row = (current < 0 ? rows : current) - 1; row >= 0; --row) {
            if (tryRow(row))
                return true;
        }
        break;
    case fdAllEh:
        // On from the row below the current one, round past the last row to the top.
        for (int step = 1; step <= rows; ++step) {
            // With 5 rows and row 3 current, the order is 4, 0, 1, 2, 3. The current row comes
            // last, so a match there alone still counts as found. The division needs rows above 0,
            // which the check at the top ensures.
            if (tryRow((qMax(current, -1) + step) % rows))
                return true;
        }
        break;
    }
    return false;
}

void TDBGridEh::ShowFindDialog()
{
    // The timed search must not run on behind the dialog, whose exec returns when it is closed.
    StopIncSearch();
    TFindDialogEh dialog(this, CurrentColumn());
    dialog.exec();
}

} // namespace grid
