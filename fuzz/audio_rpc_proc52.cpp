// The audio DSP's procedure 52 as the system's handler meets it: the input
// is the call's argument record on the wire (18 big-endian words: instance
// id, request type, request data), decoded by its XDR filter and handed to
// the handler. An id no filter owns takes the debug-dump path, whose data
// and acknowledgement addresses are the firmware's. The dump files land in
// the process's scratch folder and are closed after each input.
#include <unistd.h>
#include <cstdlib>
#include <cstring>

#include "filters/smw_rpc.h"
#include "fuzz/fuzz_support.h"
#include "rpc/rpc_xdr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::board_once();
    static const bool inScratch = chdir(fuzz::scratch().c_str()) == 0;
    if (!inScratch)
        abort();
    uint8_t wire[sizeof(AUDIO_RPC_PROC52)] = {};
    memcpy(wire, data, size < sizeof wire ? size : sizeof wire);
    XDR xdrs;
    xdrmem_create(&xdrs, wire, sizeof wire, XDR_DECODE);
    AUDIO_RPC_PROC52 record = {};
    if (!xdr_AUDIO_RPC_PROC52(&xdrs, &record))
        return 0;
    HRESULT result = S_OK;
    AUDIO_RPC_ToSystem_Proc52_0_svc(&record, nullptr, &result);
    AudioRPCCloseFile(0, 0);
    return 0;
}
