// libFuzzer target for the model loader; built and run by scripts/fuzz-nam.

#include "LoaderHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namfuzz::runLoaderCase(data, size);
    return 0;
}
