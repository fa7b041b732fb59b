// The program muxer's main step, navigation packs, VOBU closing and records,
// driven as the encoders and the authoring filter drive it.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../common/board_fixture.h"
#include "mux_driver.h"

namespace {

using namespace recording_test;

class DvdMuxStreamTest : public BoardTest {
protected:
    const MadeStreams* Streams(const StreamSpec& spec)
    {
        const MadeStreams* s = MakeStreams(spec);
        if (s == nullptr)
            ADD_FAILURE() << "ffmpeg could not make the streams";
        return s;
    }
};

TEST_F(DvdMuxStreamTest, Smoke)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const MadeStreams* s = Streams({"720x480", 2.0, 21, 192});
    ASSERT_NE(s, nullptr);
    MuxDriver d(87, 21);
    d.Feed(*s, 0);
    auto* c = d.ctx;
    printf("pictures %zu audio %zu vmux %u vwrite %u ready %d flags %x va %ld aa %ld fetched %u cur %u deliv %u mark %d started %d\n", s->pictures.size(), s->audio.size(), c->nVideoMux, c->nVideoWrite, c->bMuxReady, c->nStreamFlags, c->inRing[2].available, c->inRing[0].available, c->nOutFetched, c->nOutCurrent, c->nOutDelivered, int(d.mux->RecordingMark()), c->bStarted);
    for (auto& r : d.info.records) printf("rec %u len %zu\n", r[0], r.size());
    printf("packs %zu records %zu eos %d/%d samples %zu\n", d.Packs(), d.info.records.size(), d.data.eos, d.info.eos, d.data.sizes.size());
    WriteFile("/tmp/i60/out.vob", d.data.stream); (void)!system(("cp " + s->videoFile + " /tmp/i60/in.m2v; cp " + s->audioFile + " /tmp/i60/in.ac3").c_str());
}

}  // namespace
