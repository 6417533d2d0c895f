#include "sim/auth/WindowsAccount.h"

#include <cctype>
#include <string_view>

namespace sim::auth {

namespace {

// Windows account and domain names are at most this long (the NetBIOS domain name is 15; a
// pre-Windows 2000 user name 20, a principal's user part more: 104 fits sysprocesses with room).
constexpr size_t MaxUserChars = 104;
constexpr size_t MaxDomainChars = 15;

// Characters that no Windows account or domain name may hold.
bool isNameChar(unsigned char c)
{
    return c >= 0x20 && c != 0x7f && std::string_view("\"/\\[]:;|=,+*?<>@").find(char(c)) == std::string_view::npos;
}

bool isName(const std::string &s, size_t max)
{
    if (s.empty() || s.size() > max)
        return false;
    for (unsigned char c : s) {
        if (!isNameChar(c))
            return false;
    }
    return true;
}

std::string upper(std::string s)
{
    for (char &c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

std::optional<WindowsAccount> windowsAccountFor(const std::string &principal, const std::string &domain)
{
    const auto at = principal.rfind('@');
    if (at == std::string::npos)
        return std::nullopt;
    WindowsAccount account;
    account.user = principal.substr(0, at);
    const std::string realm = principal.substr(at + 1);
    account.domain = upper(domain.empty() ? realm.substr(0, realm.find('.')) : domain);
    if (!isName(account.user, MaxUserChars) || !isName(account.domain, MaxDomainChars))
        return std::nullopt;
    return account;
}

std::optional<WindowsAccount> parseWindowsLogin(const std::string &login)
{
    const auto slash = login.find('\\');
    if (slash == std::string::npos)
        return std::nullopt;
    WindowsAccount account{login.substr(0, slash), login.substr(slash + 1)};
    if (!isName(account.domain, MaxDomainChars) || !isName(account.user, MaxUserChars))
        return std::nullopt;
    return account;
}

} // namespace sim::auth
