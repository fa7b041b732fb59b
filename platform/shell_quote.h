// Quoting of outside text (paths, URLs, member names) for commands run with
// "sh -c", and bounded formatting of such commands.
//
// A value made only of characters the shell takes literally is passed as it
// is, so the command texts of ordinary values stay readable; anything else is
// wrapped in single quotes, an embedded quote written as '\''.
#pragma once

#include <cstddef>
#include <string>

// true when `value` is non-empty and has no character the shell would
// interpret (only letters, digits and _ . / : @ % + = , -).
bool shell_is_plain(const char* value);

// `value` as one shell word that stands for exactly that text.
std::string shell_quote(const char* value);

// Writes the shell word of `value` into `out`. Returns 0, or -1 when it does
// not fit (out then holds an empty text).
int shell_quote_into(const char* value, char* out, size_t out_size);

// snprintf into a command buffer. Returns 0, or -1 when the command would be
// cut (out then holds an empty text, so a cut command can never be run).
int format_command(char* out, size_t out_size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
