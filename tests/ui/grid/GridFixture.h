#pragma once

#include "platform/db/VirtualTable.h"
#include "platform/grid/DBGridEh.h"

#include <QImage>
#include <QLineEdit>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

// A window with a grid over an in-memory table and a line edit to take the focus away.
class GridFixture : public ::testing::Test
{
protected:
    using Field = std::pair<QString, db::TVirtualTable::TFieldType>;
    using Row = std::vector<QVariant>;

    void SetUp() override;
    void TearDown() override;

    // Fills the table and binds the grid to it, one column per field unless columns are given.
    void Open(const std::vector<Field> &fields, const std::vector<Row> &rows, bool addColumns = true);
    void Show();

    grid::TColumnEh *Column(const QString &field) const { return grid->Columns().FindByField(field); }
    int Logical(const QString &field) const;
    void ClickTitle(const QString &field, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    int CurrentRow() const { return grid->currentIndex().row(); }
    void SetCurrent(int row, const QString &field);
    QImage Render();
    // A point in a cell, in the grid's coordinates: x from the cell's left edge, or from its right edge when negative.
    QPoint CellPoint(int row, const QString &field, int x = -4) const;

    std::unique_ptr<QWidget> window;
    std::unique_ptr<db::TVirtualTable> table;
    std::unique_ptr<db::TDataSource> source;
    grid::TDBGridEh *grid = nullptr;
    QLineEdit *other = nullptr;
    QStringList errors;   // what the application's error display was given
};
