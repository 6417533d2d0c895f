#include "ConnectForm.h"

#include "platform/vcl/Application.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace db {

namespace {

// Each character of the password is shown as "*", at once, whatever the platform's own style uses.
class TStarPasswordStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        if (hint == SH_LineEdit_PasswordMaskDelay)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

TServerComboBox::TServerComboBox(QWidget *parent)
    : QComboBox(parent)
{
    setEditable(true);
    // What is typed stays typed: it does not join the list.
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(16);
}

void TServerComboBox::FillList()
{
    if (m_filled)
        return;
    m_filled = true;
    if (!m_source)
        return;
    QStringList names;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        names = m_source();
    } catch (...) {
        // An empty list is the answer when nothing can be found; nothing to report.
    }
    QGuiApplication::restoreOverrideCursor();

    const QString text = currentText();
    blockSignals(true);
    addItems(names);
    const int index = findText(text, Qt::MatchFixedString);
    setCurrentIndex(index >= 0 && itemText(index) == text ? index : -1);
    setEditText(text);
    blockSignals(false);
}

void TServerComboBox::showPopup()
{
    FillList();
    QComboBox::showPopup();
}

TMSConnectForm::TMSConnectForm(const TTexts &texts, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_username(new QLineEdit(this))
    , m_password(new QLineEdit(this))
    , m_server(new TServerComboBox(this))
    , m_connect(new QPushButton(texts.ConnectButton, this))
    , m_cancel(new QPushButton(texts.CancelButton, this))
{
    setObjectName(QStringLiteral("ConnectForm"));
    setWindowTitle(texts.Caption);
    setModal(true);

    m_username->setObjectName(QStringLiteral("UsernameEdit"));
    m_password->setObjectName(QStringLiteral("PasswordEdit"));
    m_server->setObjectName(QStringLiteral("ServerComboBox"));
    m_connect->setObjectName(QStringLiteral("ConnectButton"));
    m_cancel->setObjectName(QStringLiteral("CancelButton"));

    auto *style = new TStarPasswordStyle();
    style->setParent(m_password);
    m_password->setStyle(style);
    m_password->setEchoMode(QLineEdit::Password);

    auto *fields = new QGridLayout();
    const QString labelTexts[] = {texts.UsernameLabel, texts.PasswordLabel, texts.ServerLabel};
    QWidget *editors[] = {m_username, m_password, m_server};
    const char *labelNames[] = {"UsernameLabel", "PasswordLabel", "ServerLabel"};
    for (int row = 0; row < 3; ++row) {
        auto *label = new QLabel(labelTexts[row], this);
        label->setObjectName(QLatin1String(labelNames[row]));
        label->setBuddy(editors[row]);
        fields->addWidget(label, row, 0);
        fields->addWidget(editors[row], row, 1);
    }
    fields->setColumnMinimumWidth(1, 180);

    m_connect->setDefault(true);
    m_connect->setAutoDefault(true);
    m_cancel->setAutoDefault(false);
    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(m_connect);
    buttons->addWidget(m_cancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    setTabOrder(m_username, m_password);
    setTabOrder(m_password, m_server);
    setTabOrder(m_server, m_connect);
    setTabOrder(m_connect, m_cancel);

    connect(m_connect, &QPushButton::clicked, this, vcl::handler([this] {
                if (OnConnect)
                    OnConnect();
            }));
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TMSConnectForm::CentreOnScreen()
{
    adjustSize();
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

} // namespace db
