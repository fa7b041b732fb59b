// Quoting of outside text for shell commands.
#include "platform/shell_quote.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

bool shell_is_plain(const char* value)
{
    // An empty value is not plain: left unquoted it would vanish from the command, so shell_quote
    // turns it into ''.
    if (value == nullptr || value[0] == '\0')
        return false;
    for (const char* p = value; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        // strchr also matches the terminating zero, but the loop ends before c can be zero.
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     strchr("_./:@%+=,-", c) != nullptr;
        if (!plain)
            return false;
    }
    return true;
}

std::string shell_quote(const char* value)
{
    if (value == nullptr)
        return "''";
    if (shell_is_plain(value))
        return value;
    std::string out = "'";
    for (const char* p = value; *p != '\0'; ++p) {
        // Nothing can be escaped inside single quotes, so the quoting is closed, \' added and the
        // quoting reopened: it's becomes 'it'\''s'.
        if (*p == '\'')
            out += "'\\''";
        else
            out += *p;
    }
    out += '\'';
    return out;
}

int shell_quote_into(const char* value, char* out, size_t out_size)
{
    if (out_size == 0)
        return -1;
    std::string word = shell_quote(value);
    // Equality fails too, because the terminator needs a byte: a 7-character word needs out_size
    // 8.
    if (word.size() >= out_size) {
        out[0] = '\0';
        return -1;
    }
    memcpy(out, word.c_str(), word.size() + 1);
    return 0;
}

int format_command(char* out, size_t out_size, const char* fmt, ...)
{
    if (out_size == 0)
        return -1;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(out, out_size, fmt, ap);
    va_end(ap);
    // vsnprintf returns the full length wanted, even when it cut the text.
    if (n < 0 || static_cast<size_t>(n) >= out_size) {
        out[0] = '\0';
        return -1;
    }
    return 0;
}
