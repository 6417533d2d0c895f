#include "GridFixture.h"

#include "platform/vcl/Application.h"

#include <QApplication>
#include <QHeaderView>
#include <QTest>
#include <QVBoxLayout>

void GridFixture::SetUp()
{
    vcl::Application()->setErrorDisplay([this](const QString &message) { errors << message; });
    window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(window.get());
    grid = new grid::TDBGridEh(window.get());
    other = new QLineEdit(window.get());
    layout->addWidget(grid);
    layout->addWidget(other);
    window->resize(700, 420);
    table = std::make_unique<db::TVirtualTable>();
    source = std::make_unique<db::TDataSource>();
    source->SetDataSet(table.get());
}

void GridFixture::TearDown()
{
    window.reset();
    source.reset();
    table.reset();
    vcl::Application()->setErrorDisplay({});
}

void GridFixture::Open(const std::vector<Field> &fields, const std::vector<Row> &rows, bool addColumns)
{
    for (const auto &[name, type] : fields)
        table->AddFieldDef(name, type, type == db::TVirtualTable::ftString ? 100 : 0);
    table->Open();
    for (const Row &row : rows) {
        table->Append();
        for (size_t i = 0; i < row.size(); ++i)
            table->Fields(static_cast<int>(i)).SetValue(row[i]);
        table->Post();
    }
    table->First();
    if (addColumns) {
        for (const auto &field : fields)
            grid->AddColumn(field.first)->Width = 90;
    }
    grid->SetDataSource(source.get());
}

void GridFixture::Show()
{
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    grid->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([this] { return grid->hasFocus(); }, 2000));
}

int GridFixture::Logical(const QString &field) const
{
    const grid::TColumnEh *column = Column(field);
    for (int logical = 0; logical < grid->model()->columnCount(); ++logical) {
        if (grid->model()->headerData(logical, Qt::Horizontal).toString() == column->DisplayCaption())
            return logical;
    }
    return -1;
}

void GridFixture::ClickTitle(const QString &field, Qt::KeyboardModifiers modifiers)
{
    QHeaderView *header = grid->horizontalHeader();
    const int logical = Logical(field);
    const QPoint at(header->sectionViewportPosition(logical) + header->sectionSize(logical) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, modifiers, at);
}

void GridFixture::SetCurrent(int row, const QString &field)
{
    grid->setCurrentIndex(grid->model()->index(row, Logical(field)));
}

QImage GridFixture::Render()
{
    QImage image(grid->size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    grid->render(&image);
    return image;
}

QPoint GridFixture::CellPoint(int row, const QString &field, int x) const
{
    const QRect cell = grid->visualRect(grid->model()->index(row, Logical(field)));
    return grid->viewport()->mapTo(grid, QPoint(x >= 0 ? cell.left() + x : cell.right() + x, cell.center().y()));
}
