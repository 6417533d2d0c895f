#pragma once

#include <QDialog>

class QDialogButtonBox;
class QFrame;
class QLabel;

// The About box: product name, the program's file version, web site, e-mail address and notice. Modal; OK
// (the default button, also Enter) ends it with Accepted, the close box with Rejected. The caller creates it,
// runs exec() and deletes it; the version is read anew by each instance.
class TAboutBox : public QDialog
{
    Q_OBJECT
public:
    // When the controls are made and the version read: at once, or when the box is first shown (the box
    // that the main routine keeps hidden for the whole run then never costs the start-up its work).
    enum class TBuild { Now, WhenShown };
    explicit TAboutBox(QWidget *owner = nullptr, TBuild build = TBuild::Now);
    ~TAboutBox() override;

    // Components, in declaration order.
    QFrame *RzPanel1 = nullptr;
    QLabel *RzLabel1 = nullptr;
    QLabel *RzLabel3 = nullptr;
    QLabel *RzLabel4 = nullptr;
    QLabel *RzLabel5 = nullptr;
    QLabel *RzLabel8 = nullptr;
    QLabel *RzURLLabel2 = nullptr;
    QLabel *RzLabel9 = nullptr;
    QLabel *RzURLLabel1 = nullptr;
    QLabel *RzLabel2 = nullptr;
    QLabel *RzLabel6 = nullptr;
    QLabel *RzLabel7 = nullptr;
    QDialogButtonBox *RzDialogButtons1 = nullptr;

    // Handlers.
    void FormCreate(QObject *Sender);
    void RzURLLabel1Click(QObject *Sender);
    void RzURLLabel2Click(QObject *Sender);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void Build();
    void CreateControls();

    bool m_built = false;
};

// The instance that the main routine creates hidden at start-up.
extern TAboutBox *AboutBox;
