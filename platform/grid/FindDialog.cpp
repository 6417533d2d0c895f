#include "FindDialog.h"
#include "DBGridEh.h"

#include "platform/vcl/Application.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace grid {

TFindDialogEh::TFindDialogEh(TDBGridEh *grid, TColumnEh *column)
    : QDialog(grid)
    , m_grid(grid)
    , m_column(column)
    , m_text(new QLineEdit(this))
    , m_where(new QComboBox(this))
    , m_match(new QComboBox(this))
    , m_direction(new QComboBox(this))
    , m_case(new QCheckBox(tr("&Case sensitive"), this))
    , m_displayed(new QCheckBox(tr("Match &displayed format"), this))
    , m_find(new QPushButton(tr("&Find next"), this))
    , m_status(new QLabel(this))
{
    setWindowTitle(tr("Find"));
    setModal(true);

    m_where->addItem(column ? tr("Column \"%1\"").arg(column->DisplayCaption()) : tr("Current column"));
    m_where->addItem(tr("All columns"));
    m_match->addItem(tr("Any part of the value"), fmAnyPartEh);
    m_match->addItem(tr("Whole value"), fmWholeFieldEh);
    m_match->addItem(tr("Beginning of the value"), fmFromBeginningEh);
    m_direction->addItem(tr("Up"), fdUpEh);
    m_direction->addItem(tr("Down"), fdDownEh);
    m_direction->addItem(tr("All"), fdAllEh);
    m_direction->setCurrentIndex(2);
    m_displayed->setChecked(true);

    auto *form = new QFormLayout;
    form->addRow(tr("&Text to find:"), m_text);
    form->addRow(tr("&Look in:"), m_where);
    form->addRow(tr("&Match:"), m_match);
    form->addRow(tr("D&irection:"), m_direction);

    auto *buttons = new QDialogButtonBox(this);
    m_find->setDefault(true);
    buttons->addButton(m_find, QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Close);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_case);
    layout->addWidget(m_displayed);
    layout->addWidget(m_status);
    layout->addWidget(buttons);

    connect(m_find, &QPushButton::clicked, this, vcl::handler([this] { FindNext(); }));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_text, &QLineEdit::textChanged, this, [this] { m_status->clear(); });
    m_find->setEnabled(false);
    connect(m_text, &QLineEdit::textChanged, this, [this](const QString &text) { m_find->setEnabled(!text.isEmpty()); });
}

TFindOptionsEh TFindDialogEh::Options() const
{
    TFindOptionsEh options;
    options.Text = m_text->text();
    options.AllColumns = m_where->currentIndex() == 1;
    options.Column = m_column;
    options.Match = static_cast<TFindMatchEh>(m_match->currentData().toInt());
    options.Direction = static_cast<TFindDirectionEh>(m_direction->currentData().toInt());
    options.CaseSensitive = m_case->isChecked();
    options.DisplayedForm = m_displayed->isChecked();
    return options;
}

void TFindDialogEh::FindNext()
{
    const bool found = m_grid->FindNext(Options());
    m_status->setText(found ? QString() : tr("\"%1\" was not found.").arg(m_text->text()));
}

} // namespace grid
