// The amplifier stage at 48 kHz: the two captures with their crossfade and levels (a switch first
// brings the incoming capture up to date from the stage's recent input), then the blend of the
// three cabinet responses over the levelled model output.

#include "engine/PluginProcessor.h"

#include <thread>

void MirelithProcessor::warmIncoming(std::int64_t upTo, std::int64_t budget)
{
    auto& model = *models[(size_t) warming];
    std::int64_t& at = heardTo[(size_t) warming];
    const std::int64_t until = std::min(upTo, at + budget);
    while (at < until)
    {
        const int piece = (int) std::min<std::int64_t>(until - at, modelBlock);
        warmer.read(at, warmIn.data(), piece);
        double* in[1] = {warmIn.data()};
        double* out[1] = {ampAlt.data()};
        model.process(in, out, piece);
        at += piece;
    }
}

void MirelithProcessor::followWarmer(std::int64_t chunkStart, bool offline, bool keepFed)
{
    if (warmerSlot < 0)
        return;
    // Feeding the silent capture all along is what it is there for; only a switch waiting for that
    // capture, the stage running offline, or the end of the feeding wants it back.
    const bool forSwitch = warmerSlot == warming;
    if (!forSwitch && !offline && keepFed)
        return;
    std::int64_t reached = 0;
    bool intact = warmer.take(reached);
    if (!intact)
    {
        auto outcome = warmer.poll(reached);
        if (outcome == mire::CaptureWarmer::Outcome::busy)
        {
            if (!offline)
            {
                // Its work is wanted for the switch only for so long, and not at all once the
                // silent capture is no longer to be kept fed.
                if (!forSwitch || chunkStart - warmAsked > warmPatience)
                    warmer.hurry();
                return;
            }
            // Offline every block does its own work: the worker lets go within one piece.
            warmer.hurry();
            while ((outcome = warmer.poll(reached)) == mire::CaptureWarmer::Outcome::busy)
                std::this_thread::yield();
        }
        intact = outcome == mire::CaptureWarmer::Outcome::done;
    }
    // A failed history is stale; one that ends a span back or more is as good as any that old.
    heardTo[(size_t) warmerSlot] = intact ? reached : chunkStart - warmSpan;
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
    // Keeping the silent capture fed costs a second capture's worth of CPU on the warmer's thread
    // all the time. It buys a switch heard in the very block that asks instead of a block or two
    // later, which is what a player switching live with a MIDI footswitch plays against; a switch
    // from the rack or by automation warms the incoming capture when asked, as before.
    const bool keepFed = !offline && parameterValue(mire::row::midi) > 0.5f;
    while (n > 0)
    {
        const int c = std::min(modelBlock, n);
        double* in[1] = {input};
        double* out[1] = {output};

        // The warmer may read everything before this chunk: the chunk is published once it is
        // known which captures the stage plays it through.
        const std::int64_t chunkStart = warmer.end();
        warmer.append(input, c);

        // A switch is heard only once the incoming capture has caught up with the stream: its own
        // history (silent or stale until now) is rebuilt from the last stretch of input, or is
        // current already where the warmer kept it fed.
        const bool fading = channelMix.isSmoothing();
        if (fading && warming < 0)
        {
            warming = channelMix.getCurrentValue() < 0.5 ? 1 : 0;
            warmAsked = chunkStart;
        }
        followWarmer(chunkStart, offline, keepFed);
        if (fading && warmerSlot < 0)
        {
            auto& at = heardTo[(size_t) warming];
            at = std::max(at, chunkStart - (std::int64_t) warmSpan);
            if (!offline && at < chunkStart - (std::int64_t) warmRatio * c && warmer.begin(*models[(size_t) warming], at))
                warmerSlot = warming;
        }
        const bool held = warmerSlot >= 0 && warmerSlot == warming;
        if (fading && !held && heardTo[(size_t) warming] < chunkStart)
        {
            // Offline, all at once; live, what the warmer had not fed yet (a few samples, or, where
            // it was late, a few blocks' worth at a time).
            warmIncoming(chunkStart, offline ? chunkStart - heardTo[(size_t) warming] : (std::int64_t) warmRatio * c);
        }

        if (fading && !held && heardTo[(size_t) warming] >= chunkStart)
        {
            // Both captures run for the whole chunk while the channel fades, each from its own
            // history of this very input (the warmer holds neither).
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
            heardTo[0] = heardTo[1] = chunkStart + c;
        }
        else
        {
            // Not fading (or the incoming capture still catching up): one capture is heard, and
            // live the warmer keeps the other one fed.
            if (!fading)
                warming = -1;
            const int active = (int) channelMix.getCurrentValue() != 0 ? 1 : 0;
            models[(size_t) active]->process(in, out, c);
            heardTo[(size_t) active] = chunkStart + c;
            const double rest = restOutput[active];
            for (int j = 0; j < c; ++j)
                output[j] = (output[j] - rest) * channelLevel[active].getNextValue();
            channelLevel[1 - active].skip(c);
            const int silent = 1 - active;
            if (!fading && keepFed && warmerSlot < 0
                && warmer.begin(*models[(size_t) silent], std::max(heardTo[silent], chunkStart + c - (std::int64_t) warmSpan)))
                warmerSlot = silent;
        }
        warmer.publish(chunkStart + c);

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
