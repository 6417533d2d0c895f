#pragma once

// Asks for a server to watch (or for what a list of servers from a file shares): its name as the
// login dialog takes it, SQL Server or Windows authentication, the login and its password, a group.
// What cannot be watched is said inside the dialog, which stays open for a correction.

#include "data/FleetServer.h"
#include "platform/db/Secret.h"

#include <QDialog>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

class TAddServerDialog : public QDialog
{
    Q_OBJECT
public:
    // Why a server cannot be added (empty: it can), asked when OK is pressed.
    using TCheck = std::function<QString(const TFleetServer &server)>;

    // forList: the servers' names come from a file; the dialog asks for the rest only and says how many.
    TAddServerDialog(const QStringList &groups, TCheck check, QWidget *parent = nullptr, int forList = 0);
    ~TAddServerDialog() override;

    TFleetServer Server() const;
    // The password typed, masked; none with Windows authentication.
    std::optional<db::TSecret> Password() const;

    QLineEdit *ServerEdit = nullptr;
    QRadioButton *SqlAuthButton = nullptr;
    QRadioButton *WindowsAuthButton = nullptr;
    QLineEdit *UsernameEdit = nullptr;
    QLineEdit *PasswordEdit = nullptr;
    QComboBox *GroupBox = nullptr;
    QLabel *ProblemLabel = nullptr;

    void accept() override;

private:
    void UpdateControls();

    TCheck m_check;
    int m_forList;
};
