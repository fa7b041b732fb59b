// File-system partitions of the NAND install: settings, user, Resource and
// root partitions, placed downward from the limit so that in flash order
// they lie root, Resource, user, settings, below the remapping reserve. In
// upgrade mode the settings and user partitions of the old table are kept.
#pragma once

#include <cstdint>

#include "installer/nand_install.h"

constexpr uint32_t YAFFS2_CHUNK_BYTES = 2112;  // page plus spare bytes
constexpr uint32_t YAFFS2_DATA_BYTES = 2048;
constexpr const char* ETC_BUILD_DIR = "/tmp/etc";
constexpr const char* ETC_BUILD_IMAGE = "/tmp/etc.img";
constexpr const char* MKYAFFS2_TOOL = "mkyaffs2image";

// Whether the user step creates the package's user partition afresh
// (update_userdata "y", or absent without the upgrade bit).
bool nand_user_partition_written(const NandInstall* st);

int nand_step_etc_partition(NandInstall* st);
int nand_step_user_partition(NandInstall* st);
int nand_step_resource_partition(NandInstall* st);
int nand_step_root_partition(NandInstall* st);

// Data-only size of a yaffs2 length: (length / 2112) x 2048.
uint64_t yaffs2_data_size(uint64_t length);
// sizeBytesMin rule: absent or below 12 blocks gives 12 blocks. `value`
// receives sizeBytesMin read in 64 bits (0 when absent).
uint64_t nand_min_region(const TiXmlElement* image, uint32_t erase_size, bool* present, uint64_t* value);
