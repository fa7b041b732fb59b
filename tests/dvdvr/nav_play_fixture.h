// The navigator tests on the model's own program and playlist queries:
// commands pulled through the playback application, their place in the
// delivery order.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <vector>

#include "sim/video/vr_player/vr_player.h"
#include "tests/dvdvr/nav_fixture.h"

constexpr int64_t kNavFrame = 3600;  // 25 frames/s

// The position in the delivery order of a command (-1 when it is none).
inline int order_of(int type)
{
    const auto* end = std::end(kVrNavCmdOrder);
    const auto* at = std::find(std::begin(kVrNavCmdOrder), end, uint32_t(type));
    return at == end ? -1 : int(at - std::begin(kVrNavCmdOrder));
}

class NavPlayTest : public NavTest {
protected:
    int Call(const std::function<int()>& f)
    {
        int r = -1;
        console([&] { r = f(); });
        return r;
    }

    // Pulls one answer at a time until one of `type` (at most `calls`).
    static void PullUntil(sim::VrPlayer& player, int type, int calls)
    {
        for (int k = 0; k < calls; ++k) {
            player.Pull(1);
            if (player.answers().back().type == type)
                return;
        }
    }

    // The commands handed out by a run of answers, up to the first data.
    static std::vector<int> commands_before_data(const std::vector<sim::VrPlayer::Answer>& answers)
    {
        std::vector<int> out;
        for (const auto& a : answers) {
            if (a.type == VR_NAV_DATA)
                break;
            out.push_back(a.type);
        }
        return out;
    }
};
