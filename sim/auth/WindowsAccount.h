#pragma once

#include <optional>
#include <string>

namespace sim::auth {

// A Windows account as SQL Server names it: the domain (NetBIOS name) and the user, and the login
// "DOMAIN\user" that sysprocesses shows in loginame.
struct WindowsAccount
{
    std::string domain;
    std::string user;
    std::string login() const { return domain + "\\" + user; }
};

// The account of a Kerberos principal "user@REALM": the domain is the realm's first label in capitals
// (TARNWICK.TEST gives TARNWICK), as Active Directory's NetBIOS names usually are, unless domain is
// given. Nothing for a name without a user or a realm, or a user or domain that a Windows account
// name cannot hold.
std::optional<WindowsAccount> windowsAccountFor(const std::string &principal, const std::string &domain = {});

// "DOMAIN\user" split at its backslash; nothing when either part is missing.
std::optional<WindowsAccount> parseWindowsLogin(const std::string &login);

} // namespace sim::auth
