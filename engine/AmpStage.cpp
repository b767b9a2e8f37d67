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
                output[j] = (1.0 - t) * (output[j] - restOutput[0]) * l0 + t * (ampAlt[(size_t) j] - restOutput[1]) * l1;
            }
        }
        else
        {
            const int active = (int) channelMix.getCurrentValue() != 0 ? 1 : 0;
            models[(size_t) active]->process(in, out, c);
            const double rest = restOutput[active];
            for (int j = 0; j < c; ++j)
                output[j] = (output[j] - rest) * channelLevel[active].getNextValue();
            channelLevel[1 - active].skip(c);
        }

        // Every cabinet convolves every chunk, whatever is selected, so switching cabinets never
        // starts a convolution from a stale history.
        float* const x = cabScratch.getWritePointer(0);
        for (int j = 0; j < c; ++j)
            x[j] = (float) output[j];
        for (int k = 0; k < 3; ++k)
        {
            float* const wet = cabScratch.getWritePointer(k + 1);
            std::copy(x, x + c, wet);
            for (int done = 0; done < c; done += cabinetBlock)
            {
                float* channels[1] = {wet + done};
                juce::dsp::AudioBlock<float> block(channels, 1, (size_t) std::min(cabinetBlock, c - done));
                cabinets[(size_t) k].process(juce::dsp::ProcessContextReplacing<float>(block));
            }
            for (int j = 0; j < c; ++j)
                output[j] += (double) ((wet[j] - x[j]) * cabBlend[k].getNextValue());
        }

        input += c;
        output += c;
        n -= c;
    }
}
