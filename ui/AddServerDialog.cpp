#include "AddServerDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

TAddServerDialog::TAddServerDialog(const QStringList &groups, TCheck check, QWidget *parent, int forList)
    : QDialog(parent)
    , m_check(std::move(check))
    , m_forList(forList)
{
    setObjectName(QStringLiteral("AddServerDialog"));
    setWindowTitle(forList ? QStringLiteral("Add servers from a file") : QStringLiteral("Add a server"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    if (forList) {
        layout->addWidget(new QLabel(QStringLiteral("%1 servers from the file, each with:").arg(forList), this));
    } else {
        ServerEdit = new QLineEdit(this);
        ServerEdit->setObjectName(QStringLiteral("ServerEdit"));
        ServerEdit->setPlaceholderText(QStringLiteral("host, host,port or host\\instance"));
        form->addRow(QStringLiteral("Server"), ServerEdit);
    }
    SqlAuthButton = new QRadioButton(QStringLiteral("SQL Server authentication"), this);
    SqlAuthButton->setObjectName(QStringLiteral("SqlAuthButton"));
    WindowsAuthButton = new QRadioButton(QStringLiteral("Windows authentication"), this);
    WindowsAuthButton->setObjectName(QStringLiteral("WindowsAuthButton"));
    SqlAuthButton->setChecked(true);
    auto *auth = new QVBoxLayout;
    auth->addWidget(SqlAuthButton);
    auth->addWidget(WindowsAuthButton);
    form->addRow(QStringLiteral("Authentication"), auth);
    UsernameEdit = new QLineEdit(this);
    UsernameEdit->setObjectName(QStringLiteral("UsernameEdit"));
    form->addRow(QStringLiteral("Login"), UsernameEdit);
    PasswordEdit = new QLineEdit(this);
    PasswordEdit->setObjectName(QStringLiteral("PasswordEdit"));
    PasswordEdit->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Password"), PasswordEdit);
    GroupBox = new QComboBox(this);
    GroupBox->setObjectName(QStringLiteral("GroupBox"));
    GroupBox->setEditable(true);
    GroupBox->addItem(QString());
    GroupBox->addItems(groups);
    GroupBox->setCurrentIndex(0);
    form->addRow(QStringLiteral("Group"), GroupBox);
    layout->addLayout(form);

    ProblemLabel = new QLabel(this);
    ProblemLabel->setObjectName(QStringLiteral("ProblemLabel"));
    ProblemLabel->setTextFormat(Qt::PlainText);
    ProblemLabel->setWordWrap(true);
    ProblemLabel->setStyleSheet(QStringLiteral("color: #a00000"));
    ProblemLabel->hide();
    layout->addWidget(ProblemLabel);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &TAddServerDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(SqlAuthButton, &QRadioButton::toggled, this, [this] { UpdateControls(); });
    UpdateControls();
}

TAddServerDialog::~TAddServerDialog()
{
    // What was typed into the password field is overwritten where the field keeps it (a text of
    // the field's own, shared with this copy), before its memory goes back with the dialog.
    QString typed = PasswordEdit->text();
    db::WipeText(typed, 2);
    PasswordEdit->clear();
}

void TAddServerDialog::UpdateControls()
{
    const bool sql = SqlAuthButton->isChecked();
    UsernameEdit->setEnabled(sql);
    PasswordEdit->setEnabled(sql);
}

TFleetServer TAddServerDialog::Server() const
{
    TFleetServer server;
    if (ServerEdit)
        server.Name = ServerEdit->text().trimmed();
    server.Auth = SqlAuthButton->isChecked() ? TFleetAuth::Sql : TFleetAuth::Windows;
    if (server.Auth == TFleetAuth::Sql)
        server.Username = UsernameEdit->text();
    server.Group = GroupBox->currentText().trimmed();
    return server;
}

std::optional<db::TSecret> TAddServerDialog::Password() const
{
    if (!SqlAuthButton->isChecked())
        return std::nullopt;
    return db::TSecret(PasswordEdit->text());
}

void TAddServerDialog::accept()
{
    TFleetServer server = Server();
    // A list's names are checked line by line when it is added; here the rest is checked with a
    // stand-in name.
    if (m_forList)
        server.Name = QStringLiteral("localhost");
    const QString problem = m_check && !m_forList ? m_check(server) : FleetServerProblem(server);
    if (!problem.isEmpty()) {
        ProblemLabel->setText(problem);
        ProblemLabel->show();
        return;
    }
    QDialog::accept();
}
