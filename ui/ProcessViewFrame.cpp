#include "ProcessViewFrame.h"

#include "platform/widgets/ConfirmDialog.h"
#include "FormFont.h"
#include "ImageLists.h"
#include "data/DModule.h"
#include "data/SessionCheck.h"
#include "platform/db/DataSet.h"
#include "platform/db/MSQuery.h"
#include "platform/grid/DBGridEh.h"
#include "platform/vcl/Exceptions.h"
#include "platform/widgets/Colors.h"
#include "platform/widgets/ImageList.h"
#include "platform/widgets/Toolbar.h"
#include "platform/widgets/ToolButton.h"

#include <QHBoxLayout>

#include <iterator>
#include <memory>

namespace {

// Row colours by blocking state, in the platform's colour values.
constexpr quint32 kBlockedColor = 14867676;     // waits for another process
constexpr quint32 kHoldsLocksColor = 15132671;  // holds rows in the lock table
constexpr quint32 kPlainColor = 16702923;

struct DesignColumn
{
    const char *field;
    int width;          // -1: the grid's default width for the field
    bool visible;
    const char *caption;
};

// The design-time columns, in display order.
const DesignColumn kColumns[] = {
    {"spid", 35, true, nullptr},
    {"kpid", 51, true, nullptr},
    {"block_count", 82, true, nullptr},
    {"blocked", -1, true, nullptr},
    {"waittype", -1, false, nullptr},
    {"waittime", -1, true, nullptr},
    {"lastwaittype", 102, true, nullptr},
    {"waitresource", 163, true, nullptr},
    {"dbid", -1, true, nullptr},
    {"DBName", 128, true, "DB Name"},
    {"uid", -1, true, nullptr},
    {"cpu", -1, true, nullptr},
    {"physical_io", -1, true, nullptr},
    {"memusage", -1, true, nullptr},
    {"login_time", 108, true, nullptr},
    {"last_batch", 108, true, nullptr},
    {"ecid", -1, true, nullptr},
    {"open_tran", -1, true, nullptr},
    {"status", -1, true, nullptr},
    {"sid", -1, false, nullptr},
    {"hostname", 100, true, nullptr},
    {"program_name", 200, true, nullptr},
    {"hostprocess", 100, true, nullptr},
    {"cmd", 200, true, nullptr},
    {"nt_domain", 100, true, nullptr},
    {"nt_username", 100, true, nullptr},
    {"net_address", 80, true, nullptr},
    {"net_library", 80, true, nullptr},
    {"loginame", 100, true, nullptr},
    {"suid", -1, true, nullptr},
};

} // namespace

TProcessViewFRA::TProcessViewFRA(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("ProcessViewFRA"));
    resize(630, 398);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    RzToolbar2 = new widgets::TRzToolbar(Qt::Vertical, 33, this);
    RzToolbar2->setObjectName(QStringLiteral("RzToolbar2"));
    BarList = ImageLists::CreateFrameBarList(this);
    auto addButton = [this](const char *name, const char *hint, int image) {
        auto *button = new widgets::TRzToolButton(RzToolbar2);
        button->setObjectName(QLatin1String(name));
        button->SetHint(QLatin1String(hint));
        button->SetImages(BarList);
        button->SetImageIndex(image);
        button->setFixedSize(25, 25);
        RzToolbar2->addWidget(button);
        return button;
    };
    BtnDelete = addButton("BtnDelete", "Delete Process", 0);
    BtnLock = addButton("BtnLock", "Kill all blocking process", 2);
    layout->addWidget(RzToolbar2);

    ProcessGrid = new grid::TDBGridEh(this);
    ProcessGrid->setObjectName(QStringLiteral("ProcessGrid"));
    ProcessGrid->setFont(FormFont());
    ProcessGrid->SetTitleFont(FormFont(true));
    CreateColumns();
    ProcessGrid->SetDataSource(DM ? DM->ProcessSource : nullptr);
    ProcessGrid->OnGetCellParams = [this](QObject *Sender, grid::TColumnEh *Column, QFont &AFont, QColor &FontColor,
                                          QColor &Background, grid::TGridDrawState State) {
        ProcessGridGetCellParams(Sender, Column, AFont, FontColor, Background, State);
    };
    ProcessGrid->OnSortMarkingChanged = [this](QObject *Sender) { ProcessGridSortMarkingChanged(Sender); };
    layout->addWidget(ProcessGrid, 1);
}

void TProcessViewFRA::CreateColumns()
{
    // Handed to the grid as one collection: it lays its columns out once, not once per column added.
    grid::TColumnsEh::Storage columns;
    columns.reserve(std::size(kColumns));
    for (const DesignColumn &design : kColumns) {
        auto column = std::make_unique<grid::TColumnEh>();
        column->FieldName = QLatin1String(design.field);
        column->Width = design.width;
        column->Visible = design.visible;
        column->Title.TitleButton = true;
        if (design.caption)
            column->Title.Caption = QLatin1String(design.caption);
        columns.push_back(std::move(column));
    }
    ProcessGrid->Columns().Assign(std::move(columns));
}

QStringList TProcessViewFRA::DesignFieldNames()
{
    QStringList names;
    for (const DesignColumn &design : kColumns)
        names.append(QLatin1String(design.field));
    return names;
}

void TProcessViewFRA::RestoreColumnLayout(const QString &path)
{
    grid::TColumnsEh::Storage before;
    for (const auto &column : ProcessGrid->Columns())
        before.push_back(std::make_unique<grid::TColumnEh>(*column));

    ProcessGrid->RestoreColumnsFromFile(path);

    // A column of a field that the list does not have would stay empty, and its name would reach
    // the sort order: such a layout belongs to another program or another version of this one.
    const QStringList fields = DesignFieldNames();
    for (const auto &column : ProcessGrid->Columns()) {
        if (!fields.contains(column->FieldName, Qt::CaseInsensitive)) {
            const QString field = column->FieldName;
            ProcessGrid->Columns().Assign(std::move(before));
            ProcessGrid->LayoutChanged();
            throw vcl::Exception(QStringLiteral("Cannot read the column layout from \"%1\": the process list has no column \"%2\"")
                                     .arg(path, field));
        }
    }
    // A layout without a column to see would show rows and no columns, and nothing in the window
    // brings one back: it is as unreadable as a broken file.
    bool anyShown = false;
    for (const auto &column : ProcessGrid->Columns())
        anyShown = anyShown || (column->Visible && column->Width != 0);
    if (!anyShown) {
        ProcessGrid->Columns().Assign(std::move(before));
        ProcessGrid->LayoutChanged();
        throw vcl::Exception(QStringLiteral("Cannot read the column layout from \"") + path
                             + QStringLiteral("\": it shows no column"));
    }
    // Loading raises no sort-change event; the arrows must not stand over rows in another order.
    ApplySortOrder();
}

void TProcessViewFRA::ApplySortOrder()
{
    auto *query = qobject_cast<db::TMSQuery *>(ProcessGrid->DataSet());
    if (!query)
        return;
    QString sortText;
    DM->GetSortString(ProcessGrid, sortText);
    query->SetOrderFields(sortText);
}

void TProcessViewFRA::SaveColumnLayout(const QString &path) const
{
    ProcessGrid->SaveColumnsToFile(path);
}

void TProcessViewFRA::UpdateControls()
{
    const bool connected = DM && DM->Connected;
    BtnDelete->setEnabled(connected);
    BtnLock->setEnabled(connected);
}

void TProcessViewFRA::ProcessGridGetCellParams(QObject *, grid::TColumnEh *, QFont &, QColor &FontColor,
                                               QColor &Background, grid::TGridDrawState)
{
    db::TDataSet *dataSet = ProcessGrid->DataSet();
    if (dataSet->FieldByName(QStringLiteral("blocked")).AsInteger() != 0)
        Background = widgets::ColorFromValue(kBlockedColor);
    else if (dataSet->FieldByName(QStringLiteral("block_count")).AsInteger() != 0)
        Background = widgets::ColorFromValue(kHoldsLocksColor);
    else
        Background = widgets::ColorFromValue(kPlainColor);
    // The row colours are light whatever the desktop's theme.
    FontColor = Qt::black;
}

void TProcessViewFRA::ProcessGridSortMarkingChanged(QObject *)
{
    auto *query = qobject_cast<db::TMSQuery *>(ProcessGrid->DataSet());
    if (!query)
        return;
    ApplySortOrder();
    DM->RequeryQuery(query);
}

QString TProcessViewFRA::ConfirmationText(const QString &spid)
{
    return QStringLiteral("Kill process \u2116") + spid + QLatin1Char('?');
}

void TProcessViewFRA::BtnDeleteClick(QObject *)
{
    if (!DM->Connected)
        return;
    if (DM->ProcessQuery->RecordCount() == 0)
        return;
    db::TDataSet *list = ProcessGrid->DataSet();
    // The session the box names, by its login time and login as well as its spid: the kill that
    // follows hits that session or nothing. The spid is shown as the number it is.
    TConfirmedSession confirmed;
    confirmed.spid = list->FieldByName(QStringLiteral("spid")).AsInteger();
    confirmed.loginTime = list->FieldByName(QStringLiteral("login_time")).AsDateTime();
    confirmed.loginame = list->FieldByName(QStringLiteral("loginame")).AsString();
    if (widgets::ConfirmDialog::Ask(ConfirmationText(QString::number(confirmed.spid)), this) == QMessageBox::Yes)
        DM->KillConfirmedProcess(confirmed);
}

void TProcessViewFRA::BtnLockClick(QObject *)
{
    DM->KillBlockingProcesses();
}
