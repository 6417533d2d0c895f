#include "sim/model/VersionTexts.h"

#include "sim/text/Text.h"

namespace sim {

std::u16string sql2000VersionText()
{
    return u"Microsoft SQL Server  2000 - 8.00.2039 (Intel X86) \n"
           u"\tMay  3 2005 23:18:38 \n"
           u"\tCopyright (c) 1988-2003 Microsoft Corporation\n"
           u"\tStandard Edition on Windows NT 5.2 (Build 3790: Service Pack 2)\n";
}

std::u16string sql2019VersionText()
{
    return u"Microsoft SQL Server 2019 (RTM-CU22) (KB5027702) - 15.0.4322.2 (X64) \n"
           u"\tJul 27 2023 18:11:00 \n"
           u"\tCopyright (C) 2019 Microsoft Corporation\n"
           u"\tDeveloper Edition (64-bit) on Linux (Ubuntu 20.04.6 LTS) <X64>";
}

std::u16string decodeVersionText(const std::string &escaped)
{
    std::string out;
    for (size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '\\' && i + 1 < escaped.size()) {
            const char c = escaped[i + 1];
            if (c == 'n' || c == 't' || c == '\\') {
                out.push_back(c == 'n' ? '\n' : c == 't' ? '\t' : '\\');
                ++i;
                continue;
            }
        }
        out.push_back(escaped[i]);
    }
    return toUtf16(out);
}

} // namespace sim
