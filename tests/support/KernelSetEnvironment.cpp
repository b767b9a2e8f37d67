#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "nam/kernels.h"

namespace
{
// ctest runs the engine's tests once per kernel set (TARNVEIL_ISA, see tests/CMakeLists.txt). On a
// CPU that lacks the forced set the whole run is skipped, saying so, instead of every model load
// failing; any other TARNVEIL_ISA fault fails the run, as does a forced set that is not the one
// the models get.
class KernelSetEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const char* forced = std::getenv("TARNVEIL_ISA");
        if (!forced || !*forced)
            return;
        for (nam::kernels::Path p : {nam::kernels::Path::baseline, nam::kernels::Path::avx2, nam::kernels::Path::avx512})
            if (std::string(forced) == nam::kernels::pathName(p) && !nam::kernels::canRun(p))
                GTEST_SKIP() << "kernel set " << forced << " cannot run here";
        try
        {
            const nam::kernels::Set& set = nam::kernels::active();
            ASSERT_STREQ(nam::kernels::pathName(set.path), forced);
        }
        catch (const std::exception& e)
        {
            FAIL() << e.what();
        }
    }
};

[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new KernelSetEnvironment);
} // namespace
