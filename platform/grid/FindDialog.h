#pragma once

#include "FindOptions.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace grid {

class TDBGridEh;

// The grid's own find dialog: each "Find next" moves the grid to the next matching row; the dialog
// stays open until it is closed.
class TFindDialogEh : public QDialog
{
    Q_OBJECT
public:
    TFindDialogEh(TDBGridEh *grid, TColumnEh *column);

    TFindOptionsEh Options() const;
    void FindNext();

    QLineEdit *TextEdit() const { return m_text; }
    QComboBox *WhereBox() const { return m_where; }
    QComboBox *MatchBox() const { return m_match; }
    QComboBox *DirectionBox() const { return m_direction; }
    QCheckBox *CaseBox() const { return m_case; }
    QCheckBox *DisplayedBox() const { return m_displayed; }
    QPushButton *FindButton() const { return m_find; }
    QLabel *StatusLabel() const { return m_status; }

private:
    TDBGridEh *m_grid;
    TColumnEh *m_column;
    QLineEdit *m_text;
    QComboBox *m_where;
    QComboBox *m_match;
    QComboBox *m_direction;
    QCheckBox *m_case;
    QCheckBox *m_displayed;
    QPushButton *m_find;
    QLabel *m_status;
};

} // namespace grid
