// Releases every heap record the management-table readers hung on a handle
// (the fixtures' and fuzz targets' clean-up); the handle's fields are cleared.
#pragma once

#include "dvdfile/dvr_ifo_tables.h"

namespace dvr_image {

inline void release_records(DVR_IFO_HANDLE* h)
{
    dvrIfoFreeTables(h);
}

}  // namespace dvr_image
