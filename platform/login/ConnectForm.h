#pragma once

#include <QComboBox>
#include <QDialog>
#include <QStringList>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace db {

// The server field: an editable drop-down whose list is filled the first time it is opened.
class TServerComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TServerComboBox(QWidget *parent = nullptr);

    // Gives the list's names; called once, under a wait pointer.
    void SetListSource(std::function<QStringList()> source) { m_source = std::move(source); }
    bool ListFilled() const { return m_filled; }
    // Fills the list now if it has not been filled yet; the text in the field stays as it is.
    void FillList();

    void showPopup() override;

private:
    std::function<QStringList()> m_source;
    bool m_filled = false;
};

// The login dialog's window: three labelled fields and two buttons. What the buttons do is up to
// TMSConnectDialog.
class TMSConnectForm : public QDialog
{
    Q_OBJECT
public:
    struct TTexts
    {
        QString Caption, UsernameLabel, PasswordLabel, ServerLabel, ConnectButton, CancelButton;
    };

    TMSConnectForm(const TTexts &texts, QWidget *parent = nullptr);

    QLineEdit *UsernameEdit() const { return m_username; }
    QLineEdit *PasswordEdit() const { return m_password; }
    TServerComboBox *ServerComboBox() const { return m_server; }
    QPushButton *ConnectButton() const { return m_connect; }
    QPushButton *CancelButton() const { return m_cancel; }

    // Called when "Connect" is pressed (or Enter).
    std::function<void()> OnConnect;

    // Puts the form in the middle of the primary screen.
    void CentreOnScreen();

private:
    QLineEdit *m_username;
    QLineEdit *m_password;
    TServerComboBox *m_server;
    QPushButton *m_connect;
    QPushButton *m_cancel;
};

} // namespace db
