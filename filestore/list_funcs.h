// List storage type: the part nodes of a list recording's part list.
#pragma once

#include "filestore/file_db.h"

// A zeroed node, or NULL after "gfile_info_list malloc error".
gfile_info_list* gfdb_info_newnode();
