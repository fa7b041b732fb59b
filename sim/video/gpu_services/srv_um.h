// The user-mode GPU services library (libsrv_um.so): the calls the display-
// mode tool makes, with the records they exchange. Every call that returns a
// status returns SRV_OK (0) on success.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t SrvStatus;

enum {
    SRV_OK = 0,
    SRV_ERR_GENERIC = 1,
    SRV_ERR_INVALID_PARAMS = 2,
    SRV_ERR_OUT_OF_MEMORY = 3,
    SRV_ERR_NOT_CONNECTED = 4,
    SRV_ERR_BAD_DEVICE = 5,
    SRV_ERR_NO_DISPLAY_DEVICE = 132,
    SRV_ERR_DISPLAY_OPEN_FAILED = 133,
    SRV_ERR_NO_GRAPHICS_CORE = 135,
};

// Device types of the device list.
enum {
    SRV_DEVICE_TYPE_SGX = 7,
    SRV_DEVICE_TYPE_SKIPPED = 9,
};

// Device classes of PVRSRVEnumerateDeviceClass.
enum { SRV_DEVICE_CLASS_DISPLAY = 1 };

// Pixel format codes of the display surface.
enum {
    SRV_PIXEL_FORMAT_16BPP = 1,
    SRV_PIXEL_FORMAT_32BPP = 20,
};

typedef struct SrvConnection SrvConnection;
typedef void* SrvHandle;

// One entry of the device list.
typedef struct {
    uint32_t type;
    uint32_t index;
} SrvDeviceId;

// Per-device data, filled by PVRSRVAcquireDeviceData.
typedef struct {
    const SrvConnection* connection;
    uint32_t index;
    uint32_t type;
    uint32_t cookie;
} SrvDevData;

// Client information of the graphics core; the process id comes first.
typedef struct {
    uint32_t ui32ProcessID;
    uint32_t deviceIndex;
    uint32_t cookie;
} SrvClientInfo;

// Attributes of a display surface.
typedef struct {
    int32_t format;
    int32_t stride;
    int32_t width;
    int32_t height;
} SrvSurfaceAttrib;

SrvStatus PVRSRVConnect(SrvConnection** connection, uint32_t flags);
// *count holds the room of the list on entry, the number of entries filled on
// return.
SrvStatus PVRSRVEnumerateDevices(const SrvConnection* connection, uint32_t* count,
                                 SrvDeviceId* list);
SrvStatus PVRSRVAcquireDeviceData(const SrvConnection* connection, uint32_t index,
                                  SrvDevData* data, uint32_t type);
SrvStatus SGXGetClientInfo(const SrvDevData* data, SrvClientInfo* info);
// Without a list, *count receives the number of devices of the class; with
// one, it holds the room on entry and the number of ids filled on return.
SrvStatus PVRSRVEnumerateDeviceClass(const SrvConnection* connection, uint32_t deviceClass,
                                     uint32_t* count, uint32_t* ids);
// Null when the display device cannot be opened.
SrvHandle PVRSRVOpenDCDevice(const SrvDevData* data, uint32_t id);
SrvStatus PVRSRVSetSurfaceAttrib(SrvHandle device, const SrvSurfaceAttrib* attrib);
SrvStatus PVRSRVGetSurfaceAttrib(SrvHandle device, SrvSurfaceAttrib* attrib);
SrvStatus PVRSRVCloseDCDevice(const SrvConnection* connection, SrvHandle device);
SrvStatus SGXReleaseClientInfo(const SrvDevData* data, SrvClientInfo* info);
SrvStatus PVRSRVDisconnect(SrvConnection* connection);
// A text for every status.
const char* PVRSRVGetErrorString(SrvStatus status);

#ifdef __cplusplus
}

static_assert(sizeof(SrvDeviceId) == 8, "device list entry");
static_assert(offsetof(SrvDeviceId, index) == 4, "device index");
static_assert(offsetof(SrvClientInfo, ui32ProcessID) == 0, "process id first");
static_assert(sizeof(SrvSurfaceAttrib) == 16, "surface attributes");
static_assert(offsetof(SrvSurfaceAttrib, stride) == 4, "byte stride");
static_assert(offsetof(SrvSurfaceAttrib, width) == 8, "width");
static_assert(offsetof(SrvSurfaceAttrib, height) == 12, "height");
#endif
