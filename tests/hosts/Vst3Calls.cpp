/*
 * Drives a hosted VST3 through its component and processor interfaces instead of JUCE's own
 * processing calls. The run borrows the component from the hosted instance, sets up and activates
 * it in the order the plan names, then feeds the input through block by block, collecting output,
 * CPU times and steady-state costs in the result. Arranged channels and passed channels are
 * separate in the plan, so a run can hand over more channels than were agreed.
 */
#include "tests/hosts/Vst3Calls.h"
#include "stress/RealtimeWatch.h"
#include "support/CycleTimes.h"

// The SDK's own headers, whose code this project's warnings do not apply to.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/vstspeaker.h>
#pragma GCC diagnostic pop

#include <optional>
#include <thread>

namespace lv2check
{
namespace
{
namespace vst = Steinberg::Vst;

// The SDK's own arrangements, as hosts that follow it name them.
vst::SpeakerArrangement named(int channels)
{
    // One channel needs its own case: the formula would give bit 0, the left speaker, where the
    // SDK's mono is a different bit. For 3 channels it gives (1 << 3) - 1 = 7, three speaker bits,
    // which the SDK counts as 3 channels.
    return channels == 1 ? vst::SpeakerArr::kMono : channels == 2 ? vst::SpeakerArr::kStereo : (vst::SpeakerArrangement) ((1u << channels) - 1);
}

int channelsOf(vst::IAudioProcessor& processor, vst::BusDirection dir)
{
    vst::SpeakerArrangement arrangement = 0;
    // -1 keeps a refused query apart from an arrangement that has 0 channels.
    if (processor.getBusArrangement(dir, 0, arrangement) != Steinberg::kResultTrue)
        return -1;
    return vst::SpeakerArr::getChannelCount(arrangement);
}
} // namespace

// Needs a positive block size and an input with at least one channel. The plug-in ends inactive,
// so it has to be prepared again before ordinary playback.
bool runThroughCalls(juce::AudioPluginInstance& plugin, const CallPlan& plan, const juce::AudioBuffer<float>& input,
                     CallResult& result)
{
    // The pointer stays null when the plug-in is of another format, because the base visitor's
    // other callbacks do nothing.
    struct Component final : juce::ExtensionsVisitor
    {
        void visitVST3Client(const VST3Client& client) override { found = client.getIComponentPtr(); }
        vst::IComponent* found = nullptr;
    } visitor;
    plugin.getExtensions(visitor);
    auto* component = visitor.found;
    if (component == nullptr)
        return false;
    vst::IAudioProcessor* processor = nullptr;
    if (component->queryInterface(vst::IAudioProcessor::iid, reinterpret_cast<void**>(&processor)) != Steinberg::kResultOk
        || processor == nullptr)
        return false;
    // Arrangements and setup may only change while the component is inactive.
    plugin.releaseResources();

    vst::ProcessSetup setup{};
    setup.processMode = plan.realtime ? vst::kRealtime : vst::kOffline;
    setup.symbolicSampleSize = vst::kSample32;
    setup.maxSamplesPerBlock = plan.block;
    setup.sampleRate = plan.rate;

    const auto arrange = [&](vst::SpeakerArrangement in, vst::SpeakerArrangement out) {
        component->activateBus(vst::kAudio, vst::kInput, 0, true);
        component->activateBus(vst::kAudio, vst::kOutput, 0, true);
        return processor->setBusArrangements(&in, 1, &out, 1) == Steinberg::kResultTrue;
    };

    // The initial setup already asks for 1 in and 2 out, so only a different plan makes the first
    // cycle reconfigure.
    const bool reconfigure = plan.order == CallOrder::ardour && (plan.arrangedIn != 1 || plan.arrangedOut != 2);
    if (plan.order == CallOrder::arrangeFirst)
    {
        result.arranged = arrange(named(plan.arrangedIn), named(plan.arrangedOut));
        processor->setupProcessing(setup);
    }
    else
    {
        processor->setupProcessing(setup);
        // Provisional when a reconfiguration follows: the first cycle overwrites this answer.
        result.arranged = arrange(named(1), named(2));
    }
    component->setActive(true);
    processor->setProcessing(true);

    const int total = input.getNumSamples();
    result.output.setSize(plan.passedOut, total);
    result.output.clear();
    result.cycleMilliseconds.clear();
    // Room for every cycle, so recording a time does not allocate under the watch: 1000 samples in
    // blocks of 256 reserve 3 + 1 = 4 entries for 4 cycles.
    result.cycleMilliseconds.reserve((size_t) (total / plan.block + 1));
    // The host's own buffers, the size it set up, handed over again each cycle.
    juce::AudioBuffer<float> ins(plan.passedIn, plan.block), outs(plan.passedOut, plan.block);
    std::vector<float*> inPointers(ins.getArrayOfWritePointers(), ins.getArrayOfWritePointers() + plan.passedIn);
    std::vector<float*> outPointers(outs.getArrayOfWritePointers(), outs.getArrayOfWritePointers() + plan.passedOut);

    constexpr int settling = 8;
    // Captures locals by reference, so a thread running it must be joined before they go out of
    // scope.
    const auto audio = [&] {
        std::optional<stress::RealtimeWatch> watch;
        for (int at = 0, cycle = 0; at < total; at += plan.block, ++cycle)
        {
            // Cycles 0 to 7 go uncounted. At 256 samples a block, an input of 2048 samples or
            // fewer never starts the watch and leaves the steady counts as they were passed in.
            if (cycle == settling)
                watch.emplace();
            // The last block may be short: with 1000 samples and blocks of 256 it starts at 768
            // and holds 232.
            const int n = std::min(plan.block, total - at);
            // Through the pointers handed over: the buffers' own bookkeeping never sees the writes.
            for (int c = 0; c < plan.passedIn; ++c)
                juce::FloatVectorOperations::copy(inPointers[(size_t) c], input.getReadPointer(0, at), n);
            for (int c = 0; c < plan.passedOut; ++c)
                juce::FloatVectorOperations::clear(outPointers[(size_t) c], n);
            // Started after the input copy but before any reconfiguration, whose cost therefore
            // counts in the first cycle's time.
            const double start = cycles::threadMilliseconds();
            if (cycle == 0 && reconfigure)
            {
                // Stopped before deactivating and activated before starting, since the arrangement
                // can only change in between. The earlier processing setup is kept.
                processor->setProcessing(false);
                component->setActive(false);
                result.arranged = arrange(named(plan.arrangedIn), named(plan.arrangedOut));
                component->setActive(true);
                processor->setProcessing(true);
            }
            vst::AudioBusBuffers inBus{}, outBus{};
            // The count handed over, whatever arrangement was agreed.
            inBus.numChannels = plan.passedIn;
            inBus.channelBuffers32 = inPointers.data();
            outBus.numChannels = plan.passedOut;
            outBus.channelBuffers32 = outPointers.data();
            vst::ProcessData data{};
            data.processMode = setup.processMode;
            data.symbolicSampleSize = vst::kSample32;
            data.numSamples = n;
            data.numInputs = 1;
            data.numOutputs = 1;
            data.inputs = &inBus;
            data.outputs = &outBus;
            processor->process(data);
            result.cycleMilliseconds.push_back(cycles::threadMilliseconds() - start);
            for (int c = 0; c < plan.passedOut; ++c)
                result.output.copyFrom(c, at, outPointers[(size_t) c], n);
        }
        // Empty when the run was too short to pass the settling cycles.
        if (watch)
        {
            const auto cost = watch->stop();
            result.steadyAllocations = cost.allocations;
            result.steadyLocks = cost.locks;
        }
    };
    // Ardour processes on a thread of its own; the SDK's order needs no second thread.
    if (plan.order == CallOrder::ardour)
        std::thread(audio).join();
    else
        audio();

    // Asked of the plug-in, not taken from the plan, since it may have refused the request.
    result.inputArrangement = channelsOf(*processor, vst::kInput);
    result.outputArrangement = channelsOf(*processor, vst::kOutput);
    processor->setProcessing(false);
    component->setActive(false);
    // Balances the reference queryInterface added; the component pointer was only borrowed and is
    // not released.
    processor->release();
    // True means the run took place; a refused arrangement shows only in the result.
    return true;
}
} // namespace lv2check
