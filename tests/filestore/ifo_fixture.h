// One general IFO context with its recursive mutex, as the open-file table
// would hand it over (uncleared memory), and a writer bound to it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "filestore/GeneralIFO.h"
#include "tests/common/console_capture.h"

class IfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx_ = static_cast<IFO_CONTEXT*>(malloc(sizeof(IFO_CONTEXT)));
        memset(ctx_, 0xA5, sizeof(IFO_CONTEXT));
        memset(&mutex_, 0, sizeof mutex_);
        ASSERT_EQ(osal_MutexCreate(&mutex_), S_OK);
    }

    void TearDown() override
    {
        if (bound_)
            CGeneralIFO::context_destructor(ctx_, sizeof(IFO_CONTEXT));
        free(ctx_);
        osal_MutexDestroy(&mutex_);
    }

    void init(bool circular, unsigned units = 0x2000)
    {
        bound_ = quiet([&] { ASSERT_TRUE(w_.Init(ctx_, sizeof(IFO_CONTEXT), &mutex_, circular, units)); });
    }

    // What `fn` prints; also true when it ran to the end.
    static std::string console(const std::function<void()>& fn) { return Printed(fn); }
    static bool quiet(const std::function<void()>& fn)
    {
        console(fn);
        return !::testing::Test::HasFatalFailure();
    }

    // Writes `units` and closes an entry there.
    void entry(unsigned units, bool publish = true, CGeneralIFO* ifo = nullptr)
    {
        CGeneralIFO* o = ifo ? ifo : &w_;
        quiet([&] {
            o->AdvanceHead(units);
            o->AddNewEntryToTMAP(publish);
        });
    }
    void entries(int n, unsigned units, bool publish = true)
    {
        quiet([&] {
            for (int i = 0; i < n; ++i) {
                w_.AdvanceHead(units);
                w_.AddNewEntryToTMAP(publish);
            }
        });
    }

    // Start and end of linear entry n.
    std::pair<unsigned, unsigned> span(unsigned n, const CGeneralIFO* o = nullptr) const
    {
        const CGeneralIFO* ifo = o ? o : &w_;
        TMAP_INDEX i{n / TMAP_ENTRIES_PER_BLOCK, (n / 64) % 1024, n % 64};
        unsigned s[2];
        ifo->GetIndexSpan(s, &i);
        return {s[0], s[1]};
    }
    unsigned length(unsigned n, const CGeneralIFO* o = nullptr) const
    {
        auto s = span(n, o);
        return s.second - s.first;
    }

    IFO_CONTEXT* ctx_ = nullptr;
    osal_mutex_t mutex_;
    CGeneralIFO w_;
    bool bound_ = false;
};
