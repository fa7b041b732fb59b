// quistrel: sets or queries the width, height and pixel format of the system
// display surface through the GPU services library.
//
//   quistrel -s WIDTH HEIGHT FORMAT   set the surface (FORMAT 16: RGB565, else RGBA8888)
//   quistrel -q                       print the surface
//
// Progress goes to standard output; the first failure prints " FAIL - " with
// the library's text for the status and ends the run with exit status -1.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "srv_um.h"

namespace {

constexpr uint32_t kMaxDevices = 10;

struct Options {
    bool set = false;
    long width = 0;
    long height = 0;
    long format = 0;
    bool query = false;
};

void printUsage()
{
    printf("***************************\n");
    printf("*\t\tquistrel\t\t\t*\n");
    printf("***************************\n");
    printf("\t-s\t\tto set new format to system surface\n");
    printf("\t\t\tusage: ./quistrel -s new_width new_height new_format\n");
    printf("\t\t\tformat\t 16: RGB565, 32: RGBA8888");
    printf("\t-q\t\tto query current system surface format\n");
}

// The largest width, height and format the surface record holds.
constexpr long kMaxValue = 2147483647;

// A value of "-s": a whole decimal number from 1 to kMaxValue, nothing
// after it; false for anything else.
bool parseValue(const char* text, long* value)
{
    if (!isdigit(static_cast<unsigned char>(text[0])))
        return false;
    errno = 0;
    char* end = nullptr;
    const long v = strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < 1 || v > kMaxValue)
        return false;
    *value = v;
    return true;
}

// A refused command line: " FAIL - " with the reason, and the run ends
// before it connects, having set nothing.
[[noreturn]] void refuse(const char* reason)
{
    printf(" FAIL - %s\n", reason);
    exit(-1);
}

// The three values after "-s" at argv[i].
void parseSet(char** argv, int i, Options* o)
{
    static const char* const kNames[3] = {"new_width", "new_height", "new_format"};
    long* const values[3] = {&o->width, &o->height, &o->format};
    for (int k = 0; k < 3; ++k) {
        const char* text = argv[i + 1 + k];
        if (!parseValue(text, values[k])) {
            char reason[256];
            snprintf(reason, sizeof reason, "invalid %s \"%.100s\": a whole number from 1 to %ld is needed",
                     kNames[k], text, kMaxValue);
            refuse(reason);
        }
    }
    o->set = true;
}

// Reads the arguments from left to right. "-q" steps over the argument that
// follows it. A "-s" without its three values, or with a value that is no
// whole number from 1 to kMaxValue, ends the run before it connects.
Options parseArgs(int argc, char** argv)
{
    Options o;
    int i = 1;
    while (i < argc) {
        if (strcmp(argv[i], "-s") == 0) {
            if (i + 3 >= argc) {
                printUsage();
                refuse("-s needs new_width new_height new_format");
            }
            parseSet(argv, i, &o);
            i += 4;
        } else if (strcmp(argv[i], "-q") == 0) {
            o.query = true;
            i += 2;
        } else {
            printUsage();
            i += 1;
        }
    }
    return o;
}

[[noreturn]] void fail(SrvStatus status)
{
    printf(" FAIL - %s\n", PVRSRVGetErrorString(status));
    exit(-1);
}

void check(SrvStatus status)
{
    if (status != SRV_OK)
        fail(status);
}

}  // namespace

int main(int argc, char** argv)
{
    const Options opt = parseArgs(argc, argv);

    printf("----------------------- Start -----------------------\n");

    SrvConnection* connection = nullptr;
    check(PVRSRVConnect(&connection, 0));

    SrvDeviceId devices[kMaxDevices] = {};
    uint32_t deviceCount = kMaxDevices;
    check(PVRSRVEnumerateDevices(connection, &deviceCount, devices));
    // The library's count never lets the loops below leave the list.
    if (deviceCount > kMaxDevices)
        deviceCount = kMaxDevices;

    SrvDevData deviceData[kMaxDevices] = {};
    SrvClientInfo clientInfo = {};
    const SrvDevData* sgx = nullptr;
    for (uint32_t i = 0; i < deviceCount; ++i) {
        if (devices[i].type == SRV_DEVICE_TYPE_SKIPPED)
            continue;
        check(PVRSRVAcquireDeviceData(connection, devices[i].index, &deviceData[i], 0));
        if (devices[i].type == SRV_DEVICE_TYPE_SGX) {
            check(SGXGetClientInfo(&deviceData[i], &clientInfo));
            printf(".... ui32ProcessID:%u\n", clientInfo.ui32ProcessID);
            sgx = &deviceData[i];
        }
    }
    if (deviceCount == 0 || !sgx)
        fail(SRV_ERR_NO_GRAPHICS_CORE);

    uint32_t displayCount = 0;
    check(PVRSRVEnumerateDeviceClass(connection, SRV_DEVICE_CLASS_DISPLAY, &displayCount, nullptr));
    if (displayCount == 0)
        fail(SRV_ERR_NO_DISPLAY_DEVICE);
    auto* displayIds = static_cast<uint32_t*>(calloc(displayCount, sizeof(uint32_t)));
    if (!displayIds) {
        // Without the id list there is no display device to open.
        printf(" Test Memory Allocation FAILED\n");
        exit(-1);
    }
    const SrvStatus listed = PVRSRVEnumerateDeviceClass(connection, SRV_DEVICE_CLASS_DISPLAY, &displayCount,
                                                        displayIds);
    if (listed != SRV_OK) {
        free(displayIds);
        fail(listed);
    }

    SrvHandle display = PVRSRVOpenDCDevice(sgx, displayIds[0]);
    free(displayIds);
    if (!display)
        fail(SRV_ERR_DISPLAY_OPEN_FAILED);

    if (opt.set) {
        printf(" try to set surface attrib. \n");
        SrvSurfaceAttrib attrib = {};
        attrib.format = opt.format == 16 ? SRV_PIXEL_FORMAT_16BPP : SRV_PIXEL_FORMAT_32BPP;
        attrib.width = static_cast<int32_t>(opt.width);
        attrib.height = static_cast<int32_t>(opt.height);
        check(PVRSRVSetSurfaceAttrib(display, &attrib));
    }

    if (opt.query) {
        SrvSurfaceAttrib attrib = {};
        const SrvStatus queried = PVRSRVGetSurfaceAttrib(display, &attrib);
        printf(" [display] w: %d, h: %d, ,pitch:%d, format:%d \n", attrib.width, attrib.height, attrib.stride,
               attrib.format);
        check(queried);
    }

    check(PVRSRVCloseDCDevice(connection, display));

    for (uint32_t i = 0; i < deviceCount; ++i)
        if (devices[i].type == SRV_DEVICE_TYPE_SGX)
            check(SGXReleaseClientInfo(&deviceData[i], &clientInfo));

    check(PVRSRVDisconnect(connection));
    return 0;
}
