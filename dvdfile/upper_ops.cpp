/*
 * Defines the one table instance that the header's extern declaration refers to.
 */
#include "dvdfile/upper_ops.h"

LayerOps<DVDFILE_DVDVR_OPS> g_dvdfileDvdvrOps("the DVD file layer's DVD-VR operations");
