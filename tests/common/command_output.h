// The standard output of a shell command the tests run (ffmpeg, ffprobe and
// the other outside judges).
#pragma once

#include <cstdio>
#include <string>

namespace test_command {

inline std::string Probe(const std::string& command)
{
    std::string text;
    FILE* p = popen(command.c_str(), "r");
    char line[128];
    while (p != nullptr && fgets(line, sizeof line, p) != nullptr)
        text += line;
    if (p != nullptr)
        pclose(p);
    return text;
}

}  // namespace test_command
