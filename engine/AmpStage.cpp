// The amplifier stage at 48 kHz: the two captures with their crossfade and levels (a switch first
// brings the incoming capture up to date from the stage's recent input), then the blend of the
// three cabinet responses over the levelled model output.

#include "engine/PluginProcessor.h"

void MirelithProcessor::warmIncoming(std::int64_t upTo, std::int64_t budget)
{
    auto& model = *models[(size_t) warming];
    const std::int64_t until = std::min(upTo, warmedTo + budget);
    while (warmedTo < until)
    {
        const int piece = (int) std::min<std::int64_t>(until - warmedTo, modelBlock);
        warmer.read(warmedTo, warmIn.data(), piece);
        double* in[1] = {warmIn.data()};
        double* out[1] = {ampAlt.data()};
        model.process(in, out, piece);
        atRest[(size_t) warming] = false;
        warmedTo += piece;
    }
}

void MirelithProcessor::followWarmer(std::int64_t chunkStart)
{
    if (warmerSlot < 0)
        return;
    std::int64_t reached = 0;
    const auto outcome = warmer.poll(reached);
    if (outcome == mire::CaptureWarmer::Outcome::busy)
    {
        // Its work is wanted only for the switch still waiting for it, and only for so long.
        if (warmerSlot != warming || chunkStart - warmAsked > warmPatience)
            warmer.hurry();
        return;
    }
    if (warmerSlot == warming)
    {
        // A history that runs further back than the span is as good; a failed one is stale.
        const std::int64_t from = chunkStart - warmSpan;
        warmedTo = outcome == mire::CaptureWarmer::Outcome::done ? std::max(reached, from) : from;
    }
    warmerSlot = -1;
}

void MirelithProcessor::runAmp(double* input, double* output, int n)
{
    if (!modelsLoaded())
    {
        std::fill(output, output + std::max(0, n), 0.0);
        return;
    }

    const bool offline = isNonRealtime();
    while (n > 0)
    {
        const int c = std::min(modelBlock, n);
        double* in[1] = {input};
        double* out[1] = {output};

        // The warmer may read everything before this chunk; the chunk itself is played below,
        // through both captures if the switch is ready.
        const std::int64_t chunkStart = warmer.end();
        warmer.append(input, c);
        warmer.publish(chunkStart);
        followWarmer(chunkStart);

        // A switch is heard only once the incoming capture has caught up with the stream: its own
        // history (silent or stale until now) is rebuilt from the last stretch of input.
        const bool fading = channelMix.isSmoothing();
        if (fading && warming < 0)
        {
            const double now = channelMix.getCurrentValue();
            warming = now < 0.5 ? 1 : 0;
            warmedTo = now == 0.0 || now == 1.0 ? chunkStart - warmSpan : chunkStart;
            // A capture not played since it was settled has heard nothing but the silence before
            // the stream began: a switch before the first sound (a restored session) has nothing
            // to catch up on.
            if (atRest[(size_t) warming])
                warmedTo = std::max<std::int64_t>(warmedTo, 0);
            warmAsked = chunkStart;
            if (!offline && warmedTo < chunkStart && warmerSlot < 0 && warmer.begin(*models[(size_t) warming], warmedTo))
            {
                warmerSlot = warming;
                atRest[(size_t) warming] = false;
            }
        }
        const bool held = warmerSlot >= 0 && warmerSlot == warming;
        if (fading && !held && warmedTo < chunkStart)
        {
            // Offline, all at once; live, the warmer was late, so spread over a few blocks.
            warmIncoming(chunkStart, offline ? chunkStart - warmedTo : (std::int64_t) warmRatio * c);
        }

        if (fading && warmerSlot < 0 && warmedTo >= chunkStart)
        {
            // Both captures run for the whole chunk while the channel fades, each from its own
            // history of this very input (the warmer holds neither).
            double* alt[1] = {ampAlt.data()};
            models[0]->process(in, out, c);
            models[1]->process(in, alt, c);
            atRest[0] = atRest[1] = false;
            for (int j = 0; j < c; ++j)
            {
                const double t = channelMix.getNextValue();
                const double l0 = channelLevel[0].getNextValue();
                const double l1 = channelLevel[1].getNextValue();
                output[j] = (1.0 - t) * (output[j] - restOutput[0]) * l0 + t * (ampAlt[(size_t) j] - restOutput[1]) * l1;
            }
            warmedTo = chunkStart + c;
        }
        else
        {
            // Not fading (or the incoming capture still catching up): one capture is heard and the
            // other one's history goes stale, to be rebuilt at the next switch.
            if (!fading)
                warming = -1;
            const int active = (int) channelMix.getCurrentValue() != 0 ? 1 : 0;
            models[(size_t) active]->process(in, out, c);
            atRest[(size_t) active] = false;
            const double rest = restOutput[active];
            for (int j = 0; j < c; ++j)
                output[j] = (output[j] - rest) * channelLevel[active].getNextValue();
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
