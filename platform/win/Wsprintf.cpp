#include "platform/win/Wsprintf.h"


namespace {

class Output
{
public:
    explicit Output(char *buffer) : m_buffer(buffer) {}

    void put(char c)
    {
        if (m_count < kWsprintfMaxChars)
            m_buffer[m_count++] = c;
    }
    void put(const char *text, int length)
    {
        for (int i = 0; i < length; ++i)
            put(text[i]);
    }
    void pad(char c, int count)
    {
        for (int i = 0; i < count; ++i)
            put(c);
    }
    bool full() const { return m_count >= kWsprintfMaxChars; }
    int finish()
    {
        m_buffer[m_count] = '\0';
        return m_count;
    }

private:
    char *m_buffer;
    int m_count = 0;
};

// Reads a decimal number, stopping before it could overflow what any field of a 1,024-char buffer needs.
int readNumber(const char *&cursor)
{
    int value = 0;
    while (*cursor >= '0' && *cursor <= '9') {
        if (value <= kWsprintfMaxChars)
            value = value * 10 + (*cursor - '0');
        ++cursor;
    }
    return value;
}

void putField(Output &out, const char *text, int length, int width, bool leftAlign, char padding)
{
    const int fill = width > length ? width - length : 0;
    if (!leftAlign)
        out.pad(padding, fill);
    out.put(text, length);
    if (leftAlign)
        out.pad(' ', fill);
}

} // namespace

int wvsprintfA(char *buffer, const char *format, va_list arguments)
{
    if (!buffer)
        return 0;
    Output out(buffer);
    if (!format)
        return out.finish();

    va_list list;
    va_copy(list, arguments);
    const char *cursor = format;
    while (*cursor && !out.full()) {
        if (*cursor != '%') {
            out.put(*cursor++);
            continue;
        }
        ++cursor;
        bool leftAlign = false;
        bool zeroPad = false;
        for (;; ++cursor) {
            if (*cursor == '-')
                leftAlign = true;
            else if (*cursor == '0')
                zeroPad = true;
            else
                break;
        }
        const int width = readNumber(cursor);
        int precision = -1;
        if (*cursor == '.') {
            ++cursor;
            precision = readNumber(cursor);
        }
        const char type = *cursor;
        if (type == '\0')
            break;
        ++cursor;

        if (type == 's') {
            const char *text = va_arg(list, const char *);
            if (!text)
                text = "(null)";
            int length = 0;
            const int limit = precision >= 0 ? precision : kWsprintfMaxChars;
            while (length < limit && text[length] != '\0')
                ++length;
            putField(out, text, length, width, leftAlign, ' ');
        } else if (type == 'x' || type == 'X') {
            unsigned int value = va_arg(list, unsigned int);
            const char *digits = type == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
            char text[kWsprintfMaxChars + 16];
            int length = 0;
            char reversed[16];
            int count = 0;
            do {
                reversed[count++] = digits[value & 0xF];
                value >>= 4;
            } while (value != 0);
            for (int i = count; i < precision && length < kWsprintfMaxChars; ++i)
                text[length++] = '0';
            while (count > 0)
                text[length++] = reversed[--count];
            putField(out, text, length, width, leftAlign, zeroPad && !leftAlign && precision < 0 ? '0' : ' ');
        } else {
            out.put(type);
        }
    }
    va_end(list);
    return out.finish();
}
