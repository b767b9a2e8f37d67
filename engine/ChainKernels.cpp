#include "engine/ChainKernels.h"

#include "nam/kernels.h"

#include <exception>

namespace mire
{
namespace chain
{
// The copies of kernels/ChainKernels.cpp linked into this program.
#if defined(TARNVEIL_KERNELS_DISPATCH)
namespace baseline { extern const Kernels set; }
namespace avx2 { extern const Kernels set; }
namespace avx512 { extern const Kernels set; }
#define TARNVEIL_FIRST_KERNEL_SET baseline
#else
namespace TARNVEIL_KERNEL_SET { extern const Kernels set; }
#define TARNVEIL_FIRST_KERNEL_SET TARNVEIL_KERNEL_SET
#endif
} // namespace chain

// Constant initialisation (the address of a constant): valid before any dynamic initialiser runs.
const chain::Kernels* chainKernels = &chain::TARNVEIL_FIRST_KERNEL_SET::set;

namespace
{
// The model kernels' choice decides for the chain too, so that one forced set (TARNVEIL_ISA) covers
// everything dispatched. Should that choice fail (a set the CPU cannot run was forced, which the
// models then report), the chain keeps the first set, which every CPU runs.
const chain::Kernels* choose() noexcept
{
    try
    {
#if defined(TARNVEIL_KERNELS_DISPATCH)
        switch (nam::kernels::active().path)
        {
        case nam::kernels::Path::baseline: return &chain::baseline::set;
        case nam::kernels::Path::avx2: return &chain::avx2::set;
        case nam::kernels::Path::avx512: return &chain::avx512::set;
        }
#else
        nam::kernels::active();
#endif
    }
    catch (const std::exception&)
    {
    }
    return &chain::TARNVEIL_FIRST_KERNEL_SET::set;
}

// Once, when the program or plug-in is loaded, before any audio runs.
[[maybe_unused]] const bool chosen = (chainKernels = choose(), true);
} // namespace
} // namespace mire
