// Program streams made by ffmpeg for the stream inspection and the start
// PTM of a VOB, once per test process: DVD packs with a navigation pack at
// every closed GOP.
//   pal:   625/50, AC-3, GOPs of 15, 2 s, time codes from 00:00:01:20, no
//          quantiser matrices (12-byte sequence headers);
//   ntsc1: 525/60, AC-3, GOPs of 12, 1 s, an intra matrix (76 bytes);
//   ntsc2: 525/60, MP2, GOPs of 12, 1 s, both matrices (140 bytes).
// Each also as its video elementary stream, as ffmpeg splits it out.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/common/command_output.h"
#include "tests/common/host_file.h"

namespace vr_streams {

struct Stream {
    std::string vob_path;
    std::vector<uint8_t> vob;
    std::vector<uint8_t> video;  // the elementary stream
};

struct Streams {
    bool made = false;
    Stream pal, ntsc1, ntsc2;
};

inline std::vector<uint8_t> read_all(const std::string& path)
{
    return host_file::Bytes(path);
}

inline bool have_ffmpeg()
{
    return system("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null") == 0;
}

// A quantiser matrix ffmpeg accepts: 64 values.
inline std::string matrix()
{
    std::string m;
    for (int i = 0; i < 64; ++i)
        m += (i != 0 ? "," : "") + std::to_string(8 + i % 7);
    return m;
}

inline const Streams& get()
{
    static Streams s;
    static bool tried = false;
    if (tried)
        return s;
    tried = true;
    if (!have_ffmpeg())
        return s;
    char tmpl[] = "/dev/shm/vr-streams-XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        return s;
    static const std::string dir = tmpl;
    atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    });
    const std::string common = " -flags +cgop -sc_threshold 1000000000 ";
    struct Make {
        Stream* out;
        const char* name;
        std::string args;
    } makes[] = {
        {&s.pal, "pal",
         "-f lavfi -i testsrc=size=720x576:rate=25:duration=2 -f lavfi -i sine=duration=2 -target pal-dvd" + common +
             "-g 15 -timecode 00:00:01:20"},
        {&s.ntsc1, "ntsc1",
         "-f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=1 -f lavfi -i sine=duration=1 -target ntsc-dvd" +
             common + "-g 12 -intra_matrix " + matrix()},
        {&s.ntsc2, "ntsc2",
         "-f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=1 -f lavfi -i sine=duration=1 -target ntsc-dvd" +
             common + "-g 12 -c:a mp2 -b:a 224k -intra_matrix " + matrix() + " -inter_matrix " + matrix()},
    };
    for (const Make& m : makes) {
        const std::string vob = dir + "/" + m.name + ".vob";
        const std::string es = dir + "/" + m.name + ".m2v";
        const std::string cmd = "ffmpeg -loglevel error -y " + m.args + " '" + vob + "' && ffmpeg -loglevel error -y -i '" +
                                vob + "' -map 0:v -c copy -f mpeg2video '" + es + "'";
        if (system(cmd.c_str()) != 0)
            return s;
        m.out->vob_path = vob;
        m.out->vob = read_all(vob);
        m.out->video = read_all(es);
    }
    s.made = true;
    return s;
}

// The first video PTS ffprobe reports for a program stream.
inline int64_t first_video_pts(const std::string& path)
{
    const std::string out = test_command::Probe("ffprobe -v error -select_streams v -show_entries packet=pts -of csv=p=0 '" +
                                                path + "' | head -1");
    return out.empty() ? -1 : std::stoll(out);
}

}  // namespace vr_streams
