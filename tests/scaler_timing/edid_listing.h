// Reading the timing listings of Debian's edid-decode: the command's output
// and the values after the key words of its long listing.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

inline std::string run(const char* command)
{
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(command, "r"), pclose);
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p.get())) > 0)
        out.append(buf, n);
    return out;
}

// Value after a key word in a line of the long listing.
inline int after(const std::string& line, const std::string& key)
{
    const size_t at = line.find(key + " ");
    return at == std::string::npos ? 0 : std::atoi(line.c_str() + at + key.size() + 1);
}
