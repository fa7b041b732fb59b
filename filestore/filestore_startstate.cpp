// Start state of the list storage type: only its node allocation, which the
// open-file table's part list uses, is here yet.
#include <cstdio>
#include <cstdlib>

#include "filestore/list_funcs.h"

gfile_info_list* gfdb_info_newnode()
{
    auto* node = static_cast<gfile_info_list*>(calloc(1, sizeof(gfile_info_list)));
    if (node == nullptr)
        printf("gfile_info_list malloc error\n");
    return node;
}
