#include "ui/about.h"

#include "ui/FormFont.h"
#include "app/DataUnit.h"
#include "platform/vcl/Application.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QScreen>
#include <QStyle>
#include <QUrl>
#include <QUrlQuery>

// The maker's own content comes from the build's settings.
#ifndef TARNWICK_HOME_URL
#define TARNWICK_HOME_URL "https://tarnwick.example.org"
#endif
#ifndef TARNWICK_CONTACT_EMAIL
#define TARNWICK_CONTACT_EMAIL "support@tarnwick.example.org"
#endif
#ifndef TARNWICK_MAIL_SUBJECT
#define TARNWICK_MAIL_SUBJECT "Tarnwick"
#endif
#ifndef TARNWICK_NOTICE_1
#define TARNWICK_NOTICE_1 "\u00a9 2026 The Tarnwick developers"
#endif
#ifndef TARNWICK_NOTICE_2
#define TARNWICK_NOTICE_2 "All rights reserved."
#endif

TAboutBox *AboutBox = nullptr;

namespace {

constexpr int kClientWidth = 359;
constexpr int kClientHeight = 139;
constexpr int kButtonsHeight = 36;
constexpr int kCaptionLeft = 8;
constexpr int kValueLeft = 106;
const QColor kNavy(0, 0, 128);

QLabel *makeLabel(QWidget *panel, const QString &name, const QString &text, int left, int top, const QColor &color,
                  bool underline = false)
{
    auto *label = new QLabel(text, panel);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    QFont font = TahomaFont(true);
    font.setPixelSize(13);
    font.setUnderline(underline);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    // On the dialog's button-face background a label would draw in the button text colour.
    label->setForegroundRole(QPalette::WindowText);
    label->move(left, top);
    label->adjustSize();
    return label;
}

QLabel *makeLink(QWidget *panel, const QString &name, const QString &text, int top)
{
    QLabel *label = makeLabel(panel, name, text, kValueLeft, top, kNavy, true);
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

} // namespace

TAboutBox::TAboutBox(QWidget *owner, TBuild build)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    // A dialog border with the close box alone.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    widgets::LoadStandInFonts();
    QFont formFont(QStringLiteral("MS Sans Serif"));
    formFont.setStyleHint(QFont::SansSerif);
    formFont.setPointSize(8);
    setFont(formFont);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    setFixedSize(kClientWidth, kClientHeight);
    if (QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    if (build == TBuild::Now)
        Build();
}

void TAboutBox::Build()
{
    m_built = true;
    CreateControls();
    vcl::Application()->guard([this] { FormCreate(this); });
}

TAboutBox::~TAboutBox()
{
    if (AboutBox == this)
        AboutBox = nullptr;
}

void TAboutBox::CreateControls()
{
    RzPanel1 = new QFrame(this);
    RzPanel1->setObjectName(QStringLiteral("RzPanel1"));
    RzPanel1->setFrameStyle(QFrame::Box | QFrame::Plain);
    RzPanel1->setLineWidth(1);
    QPalette panelPalette = RzPanel1->palette();
    panelPalette.setColor(QPalette::WindowText, panelPalette.color(QPalette::Dark));
    RzPanel1->setPalette(panelPalette);
    RzPanel1->setGeometry(0, 0, kClientWidth, kClientHeight - kButtonsHeight);

    const QColor black(Qt::black);
    RzLabel1 = makeLabel(RzPanel1, QStringLiteral("RzLabel1"), QStringLiteral("Product Name: "), kCaptionLeft, 5, black);
    RzLabel3 = makeLabel(RzPanel1, QStringLiteral("RzLabel3"), QStringLiteral("Tarnwick"), kValueLeft, 5, kNavy);
    RzLabel4 = makeLabel(RzPanel1, QStringLiteral("RzLabel4"), QStringLiteral("Version: "), kCaptionLeft, 21, black);
    RzLabel5 = makeLabel(RzPanel1, QStringLiteral("RzLabel5"), QStringLiteral("3.0"), kValueLeft, 21, kNavy);
    RzLabel8 = makeLabel(RzPanel1, QStringLiteral("RzLabel8"), QStringLiteral("Site: "), kCaptionLeft, 37, black);
    RzURLLabel2 = makeLink(RzPanel1, QStringLiteral("RzURLLabel2"), QStringLiteral(TARNWICK_HOME_URL), 37);
    RzLabel9 = makeLabel(RzPanel1, QStringLiteral("RzLabel9"), QStringLiteral("E-Mail: "), kCaptionLeft, 53, black);
    RzURLLabel1 = makeLink(RzPanel1, QStringLiteral("RzURLLabel1"), QStringLiteral(TARNWICK_CONTACT_EMAIL), 53);
    RzLabel2 = makeLabel(RzPanel1, QStringLiteral("RzLabel2"), QStringLiteral("Copyright: "), kCaptionLeft, 68, black);
    RzLabel6 = makeLabel(RzPanel1, QStringLiteral("RzLabel6"), QStringLiteral(TARNWICK_NOTICE_1), kValueLeft, 68, kNavy);
    RzLabel7 = makeLabel(RzPanel1, QStringLiteral("RzLabel7"), QStringLiteral(TARNWICK_NOTICE_2), kValueLeft, 84, kNavy);
    RzURLLabel1->installEventFilter(this);
    RzURLLabel2->installEventFilter(this);

    RzDialogButtons1 = new QDialogButtonBox(this);
    RzDialogButtons1->setObjectName(QStringLiteral("RzDialogButtons1"));
    RzDialogButtons1->setGeometry(0, kClientHeight - kButtonsHeight, kClientWidth, kButtonsHeight);
    RzDialogButtons1->setContentsMargins(8, 0, 8, 0);
    // OK in the accept role, where the box puts its standard OK, but without the standard button's
    // picture at creation: the style takes it from the icon theme, and the first picture asked of the
    // theme reads its whole index, milliseconds that the box created hidden at start-up would cost the
    // main window's appearance. The button gets its picture when the box is first shown.
    QPushButton *ok = RzDialogButtons1->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setAttribute(Qt::WA_Hover);
    ok->setDefault(true);
    connect(RzDialogButtons1, &QDialogButtonBox::accepted, this, &QDialog::accept);
}

void TAboutBox::FormCreate(QObject *)
{
    RzLabel5->setText(GetFileVersion(QCoreApplication::applicationFilePath()));
    RzLabel5->adjustSize();
}

void TAboutBox::RzURLLabel1Click(QObject *)
{
    QUrl mail(QStringLiteral("mailto:") + QStringLiteral(TARNWICK_CONTACT_EMAIL));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), QStringLiteral(TARNWICK_MAIL_SUBJECT));
    mail.setQuery(query);
    QDesktopServices::openUrl(mail);
}

void TAboutBox::RzURLLabel2Click(QObject *)
{
    QDesktopServices::openUrl(QUrl(QStringLiteral(TARNWICK_HOME_URL)));
}

void TAboutBox::showEvent(QShowEvent *event)
{
    if (!m_built)
        Build();
    QPushButton *ok = qobject_cast<QPushButton *>(RzDialogButtons1->buttons().value(0));
    if (ok && ok->icon().isNull())
        ok->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    QDialog::showEvent(event);
}

bool TAboutBox::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (watched == RzURLLabel1) {
            vcl::Application()->guard([this] { RzURLLabel1Click(RzURLLabel1); });
            return true;
        }
        if (watched == RzURLLabel2) {
            vcl::Application()->guard([this] { RzURLLabel2Click(RzURLLabel2); });
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
