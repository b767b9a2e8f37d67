#include "engine/Biquad.h"

#include "nam/kernels.h"

#include <exception>

namespace mire::cascade
{
// The copies of kernels/CascadeWavefront.cpp linked into this program.
#if defined(TARNVEIL_KERNELS_DISPATCH)
namespace baseline { extern const Run wavefront; }
namespace avx2 { extern const Run wavefront; }
namespace avx512 { extern const Run wavefront; }
#else
namespace TARNVEIL_KERNEL_SET { extern const Run wavefront; }
#endif

namespace
{
// The model kernels' choice decides for the filters too, so that one forced set (TARNVEIL_ISA)
// covers everything dispatched. Should that choice fail (a set the CPU cannot run was forced, which
// the models then report), the filters take the per-sample loop, which every CPU runs.
Run choose() noexcept
{
    try
    {
#if defined(TARNVEIL_KERNELS_DISPATCH)
        switch (nam::kernels::active().path)
        {
        case nam::kernels::Path::baseline: return baseline::wavefront;
        case nam::kernels::Path::avx2: return avx2::wavefront;
        case nam::kernels::Path::avx512: return avx512::wavefront;
        }
        return nullptr;
#else
        nam::kernels::active();
        return TARNVEIL_KERNEL_SET::wavefront;
#endif
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}
} // namespace

// Dynamic initialisation: once, when the program or plug-in is loaded, before any audio. A call
// made earlier, from another unit's static initialiser, finds it null and takes the per-sample loop.
const Run wavefront = choose();
} // namespace mire::cascade
