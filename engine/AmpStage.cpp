// The amplifier stage at 48 kHz: the two captures with their crossfade and levels, then the blend
// of the three cabinet responses over the levelled model output.

#include "engine/PluginProcessor.h"

void MirelithProcessor::runAmp(double* input, double* output, int n)
{
    if (!modelsLoaded())
    {
        std::fill(output, output + std::max(0, n), 0.0);
        return;
    }

    while (n > 0)
    {
        const int c = std::min(modelBlock, n);
        double* in[1] = {input};
        double* out[1] = {output};

        if (channelMix.isSmoothing())
        {
            // Both captures run for the whole chunk while the channel fades, so the incoming one
            // starts from its own recent history.
            double* alt[1] = {ampAlt.data()};
            models[0]->process(in, out, c);
            models[1]->process(in, alt, c);
            for (int j = 0; j < c; ++j)
            {
                const double t = channelMix.getNextValue();
                const double l0 = channelLevel[0].getNextValue();
                const double l1 = channelLevel[1].getNextValue();
                output[j] = (1.0 - t) * output[j] * l0 + t * ampAlt[(size_t) j] * l1;
            }
        }
        else
        {
            const int active = (int) channelMix.getCurrentValue() != 0 ? 1 : 0;
            models[(size_t) active]->process(in, out, c);
            for (int j = 0; j < c; ++j)
                output[j] *= channelLevel[active].getNextValue();
            channelLevel[1 - active].skip(c);
        }

        // The convolver keeps every cabinet's history current whatever is selected, so switching
        // cabinets never starts a convolution from a stale history.
        float* const x = cabScratch.getWritePointer(0);
        for (int j = 0; j < c; ++j)
            x[j] = (float) output[j];
        if (cabBlend[0].isSmoothing() || cabBlend[1].isSmoothing() || cabBlend[2].isSmoothing())
        {
            const float* ramps[3];
            for (int k = 0; k < 3; ++k)
            {
                float* const b = cabScratch.getWritePointer(k + 1);
                for (int j = 0; j < c; ++j)
                    b[j] = cabBlend[k].getNextValue();
                ramps[k] = b;
            }
            cabinets.addRamping(x, output, c, ramps);
        }
        else
        {
            cabinets.addSteady(x, output, c,
                               {cabBlend[0].getTargetValue(), cabBlend[1].getTargetValue(), cabBlend[2].getTargetValue()});
        }

        input += c;
        output += c;
        n -= c;
    }
}
