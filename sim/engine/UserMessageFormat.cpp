#include "sim/engine/UserMessageFormat.h"

#include "sim/eval/ValueOps.h"
#include "sim/text/Text.h"

#include <cstdio>

namespace sim {

namespace {

// One place holder as written.
struct Conversion
{
    bool left = false, zero = false, plus = false, space = false, alt = false;
    int width = 0;
    int precision = -1;
    char16_t type = 0;
};

class Formatter
{
public:
    Formatter(const std::u16string &fmt, const std::vector<Value> &args) : m_fmt(fmt), m_args(args) {}

    std::u16string run()
    {
        for (size_t i = 0; i < m_fmt.size(); ++i) {
            if (m_fmt[i] != u'%') {
                m_out.push_back(m_fmt[i]);
            } else if (i + 1 < m_fmt.size() && m_fmt[i + 1] == u'%') {
                m_out.push_back(u'%');
                ++i;
            } else if (!placeHolder(i)) {
                break;
            }
        }
        return m_out;
    }

private:
    // The place holder at i; false when the text ends inside it (the rest is kept as written).
    bool placeHolder(size_t &i)
    {
        size_t j = i + 1;
        Conversion conv = flags(j);
        conv.width = number(j);
        if (j < m_fmt.size() && m_fmt[j] == u'.') {
            ++j;
            conv.precision = number(j);
        }
        if (j < m_fmt.size() && (m_fmt[j] == u'h' || m_fmt[j] == u'l'))
            ++j;
        if (j >= m_fmt.size()) {
            m_out += m_fmt.substr(i);
            return false;
        }
        conv.type = m_fmt[j];
        std::u16string piece;
        if (conv.type == u's') {
            piece = text(conv);
        } else if (isIntegerType(conv.type)) {
            piece = integer(conv);
        } else {
            m_out += m_fmt.substr(i, j - i + 1);
            i = j;
            return true;
        }
        ++m_next;
        m_out += padded(std::move(piece), conv);
        i = j;
        return true;
    }

    Conversion flags(size_t &j) const
    {
        Conversion conv;
        for (; j < m_fmt.size(); ++j) {
            const char16_t c = m_fmt[j];
            if (c == u'-')
                conv.left = true;
            else if (c == u'0')
                conv.zero = true;
            else if (c == u'+')
                conv.plus = true;
            else if (c == u' ')
                conv.space = true;
            else if (c == u'#')
                conv.alt = true;
            else
                break;
        }
        return conv;
    }

    // A width or precision: digits, or "*" for the next argument.
    int number(size_t &k)
    {
        if (k < m_fmt.size() && m_fmt[k] == u'*') {
            ++k;
            return m_next < m_args.size() ? static_cast<int>(toInteger(m_args[m_next++]).value_or(0)) : 0;
        }
        int n = 0;
        while (k < m_fmt.size() && m_fmt[k] >= u'0' && m_fmt[k] <= u'9')
            n = n * 10 + (m_fmt[k++] - u'0');
        return n;
    }

    static bool isIntegerType(char16_t t)
    {
        return t == u'd' || t == u'i' || t == u'u' || t == u'x' || t == u'X' || t == u'o';
    }

    Value argument() const { return m_next < m_args.size() ? m_args[m_next] : Value(); }

    std::u16string text(const Conversion &conv) const
    {
        const Value arg = argument();
        std::u16string piece = isNull(arg) ? u"(null)" : toText(arg);
        if (conv.precision >= 0 && piece.size() > static_cast<size_t>(conv.precision))
            piece.resize(static_cast<size_t>(conv.precision));
        return piece;
    }

    std::u16string integer(const Conversion &conv) const
    {
        const Value arg = argument();
        if (isNull(arg))
            return u"(null)";
        const int64_t n = toInteger(arg).value_or(0);
        const char16_t type = conv.type;
        char buf[64];
        const char *f = type == u'x' ? (conv.alt ? "%#llx" : "%llx")
            : type == u'X'           ? (conv.alt ? "%#llX" : "%llX")
            : type == u'o'           ? "%llo"
            : type == u'u'           ? "%llu"
                                     : (conv.plus ? "%+lld" : conv.space ? "% lld" : "%lld");
        if (type == u'd' || type == u'i')
            std::snprintf(buf, sizeof buf, f, static_cast<long long>(n));
        else
            std::snprintf(buf, sizeof buf, f, static_cast<unsigned long long>(type == u'u' ? static_cast<uint32_t>(n) : n));
        return toUtf16(buf);
    }

    static std::u16string padded(std::u16string piece, const Conversion &conv)
    {
        if (static_cast<int>(piece.size()) >= conv.width)
            return piece;
        const size_t pad = static_cast<size_t>(conv.width) - piece.size();
        if (conv.left)
            piece.append(pad, u' ');
        else if (conv.zero && conv.type != u's')
            piece.insert(piece.begin() + (piece[0] == u'-' || piece[0] == u'+' ? 1 : 0), pad, u'0');
        else
            piece.insert(0, pad, u' ');
        return piece;
    }

    const std::u16string &m_fmt;
    const std::vector<Value> &m_args;
    std::u16string m_out;
    size_t m_next = 0;
};

} // namespace

std::u16string formatUserMessage(const std::u16string &format, const std::vector<Value> &args)
{
    return Formatter(format, args).run();
}

} // namespace sim
