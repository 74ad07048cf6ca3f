// libFuzzer target for the settings-text parser of the Port library: any
// accepted text must be the canonical form of what it parsed to.
#include "PortSettings.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const auto parsed = parsePortSettings(text.c_str());
    if (parsed && portSettingsText(*parsed) != text.c_str())
        std::abort();
    return 0;
}
