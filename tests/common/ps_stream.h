// DVD program streams made by ffmpeg for the recording tests: MPEG-2 video
// of 15-picture GOPs (one VOBU of 30 fields each) with an AC-3 track, made
// once per process and kept in a temporary file.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/common/host_file.h"

namespace ps_test {

// The stream's file: `seconds` of 720x576 at 25 frames/s (625/50) or
// 720x480 at 30000/1001 (525/60); empty when ffmpeg failed.
inline std::string DvdStreamFile(int seconds, bool line625 = true)
{
    // The files go with the process that made them, not with a child of it
    // that exits (a death test's).
    static struct Made : std::map<std::pair<int, bool>, std::string> {
        const pid_t maker = getpid();
        ~Made()
        {
            if (getpid() != maker)
                return;
            for (auto& entry : *this)
                if (!entry.second.empty())
                    unlink(entry.second.c_str());
        }
    } made;
    const auto key = std::make_pair(seconds, line625);
    auto it = made.find(key);
    if (it != made.end())
        return it->second;
    const std::string path = "/tmp/ombrelt-ps-" + std::to_string(getpid()) + "-" + std::to_string(seconds) +
                             (line625 ? "-625" : "-525") + ".mpg";
    const std::string video = line625 ? "testsrc=size=720x576:rate=25" : "testsrc=size=720x480:rate=30000/1001";
    const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i " + video +
                                " -f lavfi -i sine=frequency=440:sample_rate=48000 -t " + std::to_string(seconds) +
                                " -c:v mpeg2video -b:v 4M -g 15 -bf 0 -c:a ac3 -b:a 448k -f dvd " + path;
    const std::string result = system(command.c_str()) == 0 ? path : std::string();
    made[key] = result;
    return result;
}

inline std::vector<uint8_t> DvdStream(int seconds, bool line625 = true)
{
    const std::string path = DvdStreamFile(seconds, line625);
    return host_file::Bytes(path);
}

}  // namespace ps_test
