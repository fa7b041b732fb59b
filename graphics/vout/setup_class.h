// The settings interface of the host application: one process-wide object,
// supplied by the application, that the video-output helpers ask for the TV
// system and the aspect ratio.
#pragma once

#include <cstdint>

struct SETUP_TV_SYSTEM {
    int32_t tvSystem;  // current TV-system code
    int32_t reserved[3];
};

class SetupClass {
public:
    virtual ~SetupClass() = default;
    virtual SETUP_TV_SYSTEM GetTvSystem() = 0;
    virtual int GetAspectRatio() = 0;  // 0 to 10
    virtual int GetUILanguage() = 0;
    virtual void SetUILanguage(int language) = 0;

    // The process-wide object, null until the application installs one.
    static SetupClass* GetInstance();
    static void SetInstance(SetupClass* instance);
};
