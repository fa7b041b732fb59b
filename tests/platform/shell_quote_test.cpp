// Quoting of outside text for shell commands.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/shell_quote.h"

namespace shell_quote_test {

namespace {

// Checks that text from outside reaches a shell command as one literal word, by comparing the
// quoted form and by letting a real shell read it back. Harmless characters pass unquoted, and the
// bounded variants give -1 and an empty string when the result does not fit.
TEST(ShellQuote, PlainValuesStayAsTheyAre)
{
    for (const char* v : {"/mnt/usb/pkg.img", "http://10.0.0.2:8080/a/b.img", "vmlinux.bin", "a-b_c=d,e+f%g@h"})
        EXPECT_EQ(shell_quote(v), v);
}

TEST(ShellQuote, OtherValuesBecomeOneLiteralWord)
{
    struct Case {
        const char* value;
        const char* quoted;
    };
    const Case cases[] = {
        {"x;touch pwned", "'x;touch pwned'"}, {"a b", "'a b'"},  {"it's", "'it'\\''s'"},
        {"$(id)", "'$(id)'"},                 {"a\nb", "'a\nb'"}, {"", "''"},
        {"~root", "'~root'"},                 {"*", "'*'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shell_quote(c.value), c.quoted);
        // The shell reads it back as exactly the value.
        std::string cmd = "printf %s " + shell_quote(c.value);
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string got;
        char buf[64];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            got.append(buf, n);
        pclose(p);
        EXPECT_EQ(got, c.value);
    }
}

TEST(ShellQuote, BoundedBuffers)
{
    char out[8];
    EXPECT_EQ(shell_quote_into("abc", out, sizeof out), 0);
    EXPECT_STREQ(out, "abc");
    // Seven characters and two quotes make 9, too many for 8 bytes with the terminator.
    EXPECT_EQ(shell_quote_into("a b c d", out, sizeof out), -1);  // 9 characters quoted
    EXPECT_STREQ(out, "");
    EXPECT_EQ(format_command(out, sizeof out, "rm %s", "abc"), 0);
    EXPECT_STREQ(out, "rm abc");
    // The finished text "rm -f abc" has 9 characters, while "rm abc" needs 7 bytes with its
    // terminator.
    EXPECT_EQ(format_command(out, sizeof out, "rm -f %s", "abc"), -1);
    EXPECT_STREQ(out, "");
}

}  // namespace

}  // namespace shell_quote_test
