// The flow manager's debug console: command lines (from a console or a
// remote debug channel) with an optional "level:" prefix that selects the
// flow or a filter by name, run one after another on a flow holding one
// filter. The input's lines are the commands.
#include <cstring>
#include <string>
#include <vector>

#include "filters/CFilter.h"
#include "filters/CFlowManager.h"
#include "fuzz/filter_support.h"
#include "fuzz/fuzz_support.h"

using fuzz::ConsoleFilter;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::board_once();
    CFlowManager flow(false);
    ConsoleFilter filter;
    char name[] = "Decoder";
    flow.AddFilter(&filter, name);
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    for (int i = 0; i < 8 && at <= text.size(); ++i) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        std::vector<char> command(line.begin(), line.end());
        command.push_back('\0');
        flow.ProcessDebugCommand(command.data());
        at = end + 1;
    }
    flow.Stop();
    flow.RemoveFilter(&filter);
    return 0;
}
