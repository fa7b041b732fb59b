// The standard output of a shell command the tests run (ffmpeg, ffprobe and
// the other outside judges).
#pragma once

#include <cstdio>
#include <cstdlib>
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

// The frames ffprobe decodes in a file's first video stream; -1 when it
// reports nothing.
inline long long VideoFrames(const std::string& path)
{
    const std::string out = Probe("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                  "stream=nb_read_frames -of csv=p=0 '" +
                                  path + "'");
    return out.empty() ? -1 : std::atoll(out.c_str());
}

}  // namespace test_command
