// The management-table reader tests' handle: its disc type set per read,
// and every record the readers hung on it released after each test, with
// the allocation-failure switch put back.
#pragma once

#include <gtest/gtest.h>

#include "dvdfile/dvr_ifo_access.h"
#include "tests/common/dvr_ifo_release.h"

class IfoHandleTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        dvrIfoAllocFailAfter(-1);
        dvr_image::release_records(&h_);
    }

    DVR_IFO_HANDLE* handle(uint8_t disc_type)
    {
        h_.byDiscType = disc_type;
        return &h_;
    }

    DVR_IFO_HANDLE h_{};
};
