/* Reads every NAV pack of a program stream with libdvdread's PCI and DSI
 * readers and prints one line per pack:
 * index pci_lbn dsi_lbn scr vobu_ea ref1 ref2 ref3 next prev next_video
 * prev_video s_ptm e_ptm hour minute second frame c_idn */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <dvdread/nav_read.h>
#include <dvdread/nav_types.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    FILE* f = fopen(argv[1], "rb");
    if (f == NULL)
        return 2;
    unsigned char pack[2048];
    unsigned long index = 0;
    while (fread(pack, 1, sizeof pack, f) == sizeof pack) {
        if (memcmp(pack + 38, "\0\0\1\xbf", 4) == 0 && pack[44] == 0x00 && pack[1030] == 0x01) {
            pci_t pci;
            dsi_t dsi;
            navRead_PCI(&pci, pack + 45);
            navRead_DSI(&dsi, pack + 1031);
            printf("%lu %u %u %u %u %u %u %u %u %u %u %u %u %u %x %x %x %x %u\n", index, pci.pci_gi.nv_pck_lbn,
                   dsi.dsi_gi.nv_pck_lbn, dsi.dsi_gi.nv_pck_scr, dsi.dsi_gi.vobu_ea, dsi.dsi_gi.vobu_1stref_ea,
                   dsi.dsi_gi.vobu_2ndref_ea, dsi.dsi_gi.vobu_3rdref_ea, dsi.vobu_sri.next_vobu,
                   dsi.vobu_sri.prev_vobu, dsi.vobu_sri.next_video, dsi.vobu_sri.prev_video, pci.pci_gi.vobu_s_ptm,
                   pci.pci_gi.vobu_e_ptm, dsi.dsi_gi.c_eltm.hour, dsi.dsi_gi.c_eltm.minute, dsi.dsi_gi.c_eltm.second,
                   dsi.dsi_gi.c_eltm.frame_u, dsi.dsi_gi.vobu_c_idn);
        }
        ++index;
    }
    fclose(f);
    return 0;
}
