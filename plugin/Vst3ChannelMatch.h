#pragma once

// The framework's VST3 client, with the host's buffers matched to the arrangement in force. A host
// that sets one channel on a bus and then hands over two on it (Ardour 7.3 on a mono track with
// strict I/O: it counts a plug-in's channels once, from what the buses announce at load, and passes
// that many whatever arrangement it set afterwards) gets silence from the client, which checks the
// counts and clears every output on a mismatch. Here the client is given as many channels as the
// arrangement names, and any further output channel the host passed carries the last real one, as a
// host would spread a narrower bus itself. Every other call goes to the client unchanged.
//
// The module's factory puts the client behind it. On a restore it brings the client's queue of
// values for the host up to date (see resendValues), and asked for the state it brings the host's
// view of the values up to date (see getState). Included once, by Vst3Plugin.cpp, after the
// client, whose SDK interfaces and processor adapter it uses.

#include <algorithm>
#include <atomic>
#include <cstring>

namespace mire::vst3
{
namespace sdk = Steinberg;
namespace vst = Steinberg::Vst;

class ChannelMatchedComponent final : public vst::IComponent, public vst::IAudioProcessor, public vst::IConnectionPoint
{
public:
    // Takes over the reference to `inner` the caller holds.
    explicit ChannelMatchedComponent(vst::IComponent* inner) : component(inner)
    {
        component->queryInterface(vst::IAudioProcessor::iid, reinterpret_cast<void**>(&processor));
        component->queryInterface(vst::IConnectionPoint::iid, reinterpret_cast<void**>(&connection));
        component->queryInterface(juce::JuceAudioProcessor::iid, reinterpret_cast<void**>(&client));
        noteArrangements();
    }

    ~ChannelMatchedComponent()
    {
        unpair();
        if (client != nullptr)
            client->release();
        if (connection != nullptr)
            connection->release();
        if (processor != nullptr)
            processor->release();
        component->release();
    }

    bool complete() const noexcept { return processor != nullptr; }

    // FUnknown. The interfaces this adapter does not carry (units, context requirements, the
    // client's own) are the client's, so the host and the client's controller reach them as before.
    sdk::tresult PLUGIN_API queryInterface(const sdk::TUID iid, void** object) override
    {
        const auto is = [&](const sdk::TUID other) { return sdk::FUnknownPrivate::iidEqual(iid, other); };
        if (is(sdk::FUnknown::iid) || is(sdk::IPluginBase::iid) || is(vst::IComponent::iid))
            *object = static_cast<vst::IComponent*>(this);
        else if (is(vst::IAudioProcessor::iid))
            *object = static_cast<vst::IAudioProcessor*>(this);
        else if (is(vst::IConnectionPoint::iid) && connection != nullptr)
            *object = static_cast<vst::IConnectionPoint*>(this);
        else
            return component->queryInterface(iid, object);
        addRef();
        return sdk::kResultOk;
    }
    sdk::uint32 PLUGIN_API addRef() override { return ++references; }
    sdk::uint32 PLUGIN_API release() override
    {
        const auto left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    // IPluginBase and IComponent.
    sdk::tresult PLUGIN_API initialize(sdk::FUnknown* context) override { return noted(component->initialize(context)); }
    sdk::tresult PLUGIN_API terminate() override
    {
        unpair();
        return component->terminate();
    }
    sdk::tresult PLUGIN_API getControllerClassId(sdk::TUID classId) override { return component->getControllerClassId(classId); }
    sdk::tresult PLUGIN_API setIoMode(vst::IoMode mode) override { return component->setIoMode(mode); }
    sdk::int32 PLUGIN_API getBusCount(vst::MediaType type, vst::BusDirection dir) override { return component->getBusCount(type, dir); }
    sdk::tresult PLUGIN_API getBusInfo(vst::MediaType type, vst::BusDirection dir, sdk::int32 index, vst::BusInfo& bus) override
    {
        return component->getBusInfo(type, dir, index, bus);
    }
    sdk::tresult PLUGIN_API getRoutingInfo(vst::RoutingInfo& in, vst::RoutingInfo& out) override { return component->getRoutingInfo(in, out); }
    sdk::tresult PLUGIN_API activateBus(vst::MediaType type, vst::BusDirection dir, sdk::int32 index, sdk::TBool state) override
    {
        return noted(component->activateBus(type, dir, index, state));
    }
    sdk::tresult PLUGIN_API setActive(sdk::TBool state) override { return noted(component->setActive(state)); }
    sdk::tresult PLUGIN_API setState(sdk::IBStream* state) override
    {
        const auto result = component->setState(state);
        resendValues();
        return result;
    }
    // Host's UI thread. The host's view of the values can lag the processor's: the client hands
    // out with a block only what the processor changed outside a host's write, so a program the
    // host chose through the controller while the processor plays reaches neither the controller
    // (which leaves the processor alone while it plays) nor the host until a block has gone by,
    // and JUCE 7.0.5's host never takes what a block hands out into its own copy. Asked for the
    // state, the controller is brought to the processor's values and the host told that they
    // changed, so it reads them all again and shows the values the state holds (pluginval
    // compared a restore against the channel it wrote before a program it chose set another).
    // A host that knew them all finds nothing new.
    sdk::tresult PLUGIN_API getState(sdk::IBStream* state) override
    {
        const auto result = component->getState(state);
        if (!servesThis())
            return result;
        const bool lagged = controllerBroughtUpToDate();
        if (handedOutSinceTold.exchange(false) || lagged)
            if (auto* handler = controller->getComponentHandler())
                handler->restartComponent(vst::kParamValuesChanged);
        return result;
    }

    // IAudioProcessor.
    sdk::tresult PLUGIN_API setBusArrangements(vst::SpeakerArrangement* inputs, sdk::int32 numIns,
                                               vst::SpeakerArrangement* outputs, sdk::int32 numOuts) override
    {
        return noted(processor->setBusArrangements(inputs, numIns, outputs, numOuts));
    }
    sdk::tresult PLUGIN_API getBusArrangement(vst::BusDirection dir, sdk::int32 index, vst::SpeakerArrangement& arr) override
    {
        return processor->getBusArrangement(dir, index, arr);
    }
    sdk::tresult PLUGIN_API canProcessSampleSize(sdk::int32 size) override { return processor->canProcessSampleSize(size); }
    sdk::uint32 PLUGIN_API getLatencySamples() override { return processor->getLatencySamples(); }
    sdk::tresult PLUGIN_API setupProcessing(vst::ProcessSetup& setup) override { return noted(processor->setupProcessing(setup)); }
    sdk::tresult PLUGIN_API setProcessing(sdk::TBool state) override { return processor->setProcessing(state); }
    sdk::uint32 PLUGIN_API getTailSamples() override { return processor->getTailSamples(); }

    sdk::tresult PLUGIN_API process(vst::ProcessData& data) override
    {
        const auto result = processNarrowed(data);
        handOutValuesInForce(data);
        return result;
    }

    // IConnectionPoint: the client's controller and processor talk through it.
    // The host connects the processor to its controller directly (or through a proxy of its own,
    // which leaves the controller unknown here).
    sdk::tresult PLUGIN_API connect(vst::IConnectionPoint* other) override
    {
        // After the client's own connection, which hands the controller its processor.
        const auto result = connection->connect(other);
        pair(other);
        return result;
    }
    sdk::tresult PLUGIN_API disconnect(vst::IConnectionPoint* other) override
    {
        unpair();
        return connection->disconnect(other);
    }
    sdk::tresult PLUGIN_API notify(vst::IMessage* message) override { return connection->notify(message); }

private:
    static constexpr sdk::int32 maxBuses = 4;
    // Audio thread. The client hands out, with the block, the values the processor changed off its
    // message thread since the last one, as they were when changed. A value the host wrote for
    // the same parameter in this very block (still waiting in the host when a program was chosen)
    // is in force by then, and a value from before a restore is gone; JUCE's host writes what the
    // plug-in hands out back into it but keeps its own copy of what it wrote, so the host and the
    // plug-in would hold different values from then on. Each value handed out is the one in force
    // as the block ends instead. Lookups and the host's own queues only; nothing allocated.
    void handOutValuesInForce(vst::ProcessData& data)
    {
        if (client == nullptr || data.outputParameterChanges == nullptr)
            return;
        const auto count = data.outputParameterChanges->getParameterCount();
        for (sdk::int32 i = 0; i < count; ++i)
        {
            auto* queue = data.outputParameterChanges->getParameterData(i);
            if (queue == nullptr || queue->getParameterId() == client->getProgramParamID())
                continue;
            const auto* parameter = client->getParamForVSTParamID(queue->getParameterId());
            const auto points = queue->getPointCount();
            if (parameter == nullptr || points <= 0)
                continue;
            if (parameter->getCategory() == juce::AudioProcessorParameter::genericParameter)
                handedOutSinceTold.store(true, std::memory_order_relaxed);
            const auto inForce = (vst::ParamValue) parameter->getValue();
            sdk::int32 offset = 0, index = 0;
            vst::ParamValue value = 0.0;
            if (queue->getPoint(points - 1, offset, value) == sdk::kResultOk && value != inForce)
                queue->addPoint(offset, inForce, index);
        }
    }

    // Audio thread: copies of the host's bus records, narrowed to the arrangement; nothing allocated.
    sdk::tresult processNarrowed(vst::ProcessData& data)
    {
        if (data.numInputs > maxBuses || data.numOutputs > maxBuses || data.numInputs < 0 || data.numOutputs < 0)
            return processor->process(data);
        vst::AudioBusBuffers ins[maxBuses], outs[maxBuses];
        sdk::int32 passed[maxBuses]{};
        bool narrowed = false;
        for (sdk::int32 b = 0; b < data.numInputs; ++b)
        {
            ins[b] = data.inputs[b];
            narrowed |= narrow(ins[b], inputChannels[b].load(std::memory_order_relaxed));
        }
        for (sdk::int32 b = 0; b < data.numOutputs; ++b)
        {
            outs[b] = data.outputs[b];
            passed[b] = outs[b].numChannels;
            narrowed |= narrow(outs[b], outputChannels[b].load(std::memory_order_relaxed));
        }
        if (!narrowed)
            return processor->process(data);

        auto matched = data;
        matched.inputs = data.numInputs > 0 ? ins : nullptr;
        matched.outputs = data.numOutputs > 0 ? outs : nullptr;
        const auto result = processor->process(matched);
        for (sdk::int32 b = 0; b < data.numOutputs; ++b)
        {
            data.outputs[b].silenceFlags = outs[b].silenceFlags;
            spread(data.outputs[b], outs[b].numChannels, passed[b], data.numSamples, data.symbolicSampleSize);
        }
        return result;
    }


    // Whatever may have changed the arrangement: the channel counts in force, as the client
    // answers for them, read off the audio thread.
    sdk::tresult noted(sdk::tresult result)
    {
        noteArrangements();
        return result;
    }

    void noteArrangements()
    {
        if (processor == nullptr)
            return;
        for (const auto dir : {vst::kInput, vst::kOutput})
        {
            auto* counts = dir == vst::kInput ? inputChannels : outputChannels;
            const auto buses = std::min(maxBuses, component->getBusCount(vst::kAudio, dir));
            for (sdk::int32 b = 0; b < maxBuses; ++b)
            {
                vst::SpeakerArrangement arrangement = 0;
                const bool known = b < buses && processor->getBusArrangement(dir, b, arrangement) == sdk::kResultTrue;
                counts[b].store(known ? vst::SpeakerArr::getChannelCount(arrangement) : -1, std::memory_order_relaxed);
            }
        }
    }

    // The client queues values the processor changed off its message thread (a program from the
    // host's own thread, a channel from MIDI) and hands them to the host with the next block as
    // the plug-in's output. A restore changes the values with that queue left as it was, so the
    // next block would hand the host a value from before the restore, which JUCE's host then
    // writes back into the plug-in (pluginval's state restoration lost the channel of an earlier
    // random program so). The queue gets every value as restored instead.
    void resendValues()
    {
        if (client == nullptr)
            return;
        // Not the program: the client keeps the host's program parameter apart from the program
        // in force, and a host told it would choose that program again, over the restored values.
        for (const auto id : client->getParamIDs())
            if (auto* parameter = client->getParamForVSTParamID(id); parameter != nullptr && id != client->getProgramParamID())
                client->setParameterValue(client->findCacheIndexForParamID(id), parameter->getValue());
    }

    // The client's controller, when `other` is it. It learns its processor when the host connects
    // it in turn, so whether it serves this one is asked when it is needed (servesThis).
    void pair(vst::IConnectionPoint* other)
    {
        unpair();
        if (other != nullptr
            && other->queryInterface(juce::JuceVST3EditController::iid, reinterpret_cast<void**>(&controller)) != sdk::kResultOk)
            controller = nullptr;
    }

    bool servesThis() const
    {
        juce::JuceAudioProcessor* served = nullptr;
        if (controller == nullptr || client == nullptr
            || controller->queryInterface(juce::JuceAudioProcessor::iid, reinterpret_cast<void**>(&served)) != sdk::kResultOk
            || served == nullptr)
            return false;
        served->release();
        return served == client;
    }

    // True when any value the controller holds differed from the processor's (meters aside).
    // Host's UI thread, with the controller serving this processor; the processor may be playing,
    // and reads each value as one atomic word.
    bool controllerBroughtUpToDate()
    {
        auto* processorInstance = client->get();
        bool differed = false;
        for (const auto id : client->getParamIDs())
        {
            auto* parameter = client->getParamForVSTParamID(id);
            if (parameter == nullptr || parameter->getCategory() != juce::AudioProcessorParameter::genericParameter)
                continue;
            // A switch the host wrote an in-between value to is saved as the step it means; the
            // processor's answer to the host would come from its message thread later.
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter); ranged != nullptr && ranged->isDiscrete())
                if (const auto step = ranged->convertTo0to1(ranged->convertFrom0to1(ranged->getValue())); step != ranged->getValue())
                    ranged->setValue(step);
            // The program's value is the program in force, as the client's controller reads it
            // after a restore; written with the program in force, it chooses nothing.
            const auto value = id == client->getProgramParamID() && processorInstance != nullptr
                                   ? controller->plainParamToNormalized(id, processorInstance->getCurrentProgram())
                                   : (vst::ParamValue) parameter->getValue();
            if (controller->getParamNormalized(id) != value)
            {
                controller->setParamNormalized(id, value);
                differed = true;
            }
        }
        return differed;
    }

    void unpair()
    {
        if (controller != nullptr)
            controller->release();
        controller = nullptr;
    }

    // True when the host passed more channels than the arrangement has.
    static bool narrow(vst::AudioBusBuffers& bus, sdk::int32 channels) noexcept
    {
        if (channels < 0 || bus.numChannels <= channels)
            return false;
        bus.numChannels = channels;
        return true;
    }

    static void spread(vst::AudioBusBuffers& bus, sdk::int32 real, sdk::int32 passed, sdk::int32 samples,
                       sdk::int32 sampleSize) noexcept
    {
        if (real <= 0 || passed <= real || samples <= 0)
            return;
        const auto copy = [&](auto** channels) {
            if (channels == nullptr || channels[real - 1] == nullptr)
                return;
            for (sdk::int32 c = real; c < passed; ++c)
                if (channels[c] != nullptr && channels[c] != channels[real - 1])
                    std::memcpy(channels[c], channels[real - 1], sizeof(**channels) * (size_t) samples);
        };
        if (sampleSize == vst::kSample64)
            copy(bus.channelBuffers64);
        else
            copy(bus.channelBuffers32);
    }

    std::atomic<sdk::uint32> references{1};
    vst::IComponent* component = nullptr;
    vst::IAudioProcessor* processor = nullptr;
    vst::IConnectionPoint* connection = nullptr;
    juce::JuceAudioProcessor* client = nullptr; // the client's own interface, for its parameters
    juce::JuceVST3EditController* controller = nullptr; // host's UI thread
    // Audio thread to the host's UI thread: the client handed the host a value the processor set
    // itself (a program's, a channel from MIDI), meters aside.
    std::atomic<bool> handedOutSinceTold{false};
    std::atomic<sdk::int32> inputChannels[maxBuses]{};
    std::atomic<sdk::int32> outputChannels[maxBuses]{};
};

// The module's factory: the client's, with every component it makes behind the adapter above.
class ChannelMatchingFactory final : public sdk::IPluginFactory3
{
public:
    // Takes over the reference to `inner` the caller holds.
    explicit ChannelMatchingFactory(sdk::IPluginFactory* inner) : factory(inner)
    {
        factory->queryInterface(sdk::IPluginFactory2::iid, reinterpret_cast<void**>(&factory2));
        factory->queryInterface(sdk::IPluginFactory3::iid, reinterpret_cast<void**>(&factory3));
    }

    ~ChannelMatchingFactory()
    {
        if (factory3 != nullptr)
            factory3->release();
        if (factory2 != nullptr)
            factory2->release();
        factory->release();
    }

    // The one factory of the module, made on the first call; later calls share it.
    static sdk::IPluginFactory* shared(sdk::IPluginFactory* (*makeInner)())
    {
        if (instance == nullptr)
            instance = new ChannelMatchingFactory(makeInner());
        else
            instance->addRef();
        return instance;
    }

    sdk::tresult PLUGIN_API queryInterface(const sdk::TUID interfaceId, void** object) override
    {
        const auto is = [&](const sdk::TUID other) { return sdk::FUnknownPrivate::iidEqual(interfaceId, other); };
        if (is(sdk::FUnknown::iid) || is(sdk::IPluginFactory::iid) || (is(sdk::IPluginFactory2::iid) && factory2 != nullptr)
            || (is(sdk::IPluginFactory3::iid) && factory3 != nullptr))
        {
            *object = static_cast<sdk::IPluginFactory3*>(this);
            addRef();
            return sdk::kResultOk;
        }
        *object = nullptr;
        return sdk::kNoInterface;
    }
    sdk::uint32 PLUGIN_API addRef() override { return ++references; }
    sdk::uint32 PLUGIN_API release() override
    {
        const auto left = --references;
        if (left == 0)
        {
            instance = nullptr;
            delete this;
        }
        return left;
    }

    sdk::tresult PLUGIN_API getFactoryInfo(sdk::PFactoryInfo* info) override { return factory->getFactoryInfo(info); }
    sdk::int32 PLUGIN_API countClasses() override { return factory->countClasses(); }
    sdk::tresult PLUGIN_API getClassInfo(sdk::int32 index, sdk::PClassInfo* info) override { return factory->getClassInfo(index, info); }
    sdk::tresult PLUGIN_API getClassInfo2(sdk::int32 index, sdk::PClassInfo2* info) override
    {
        return factory2 != nullptr ? factory2->getClassInfo2(index, info) : sdk::kNotImplemented;
    }
    sdk::tresult PLUGIN_API getClassInfoUnicode(sdk::int32 index, sdk::PClassInfoW* info) override
    {
        return factory3 != nullptr ? factory3->getClassInfoUnicode(index, info) : sdk::kNotImplemented;
    }
    sdk::tresult PLUGIN_API setHostContext(sdk::FUnknown* context) override
    {
        return factory3 != nullptr ? factory3->setHostContext(context) : sdk::kNotImplemented;
    }

    sdk::tresult PLUGIN_API createInstance(sdk::FIDString cid, sdk::FIDString interfaceId, void** object) override
    {
        vst::IComponent* made = nullptr;
        // The processor class is made as a component and adapted; any other class as asked.
        if (!isProcessorClass(cid)
            || factory->createInstance(cid, vst::IComponent::iid, reinterpret_cast<void**>(&made)) != sdk::kResultOk
            || made == nullptr)
            return factory->createInstance(cid, interfaceId, object);
        auto* adapted = new ChannelMatchedComponent(made);
        if (!adapted->complete())
        {
            adapted->release();
            return factory->createInstance(cid, interfaceId, object);
        }
        const auto result = adapted->queryInterface(interfaceId, object);
        adapted->release();
        return result;
    }

private:
    bool isProcessorClass(sdk::FIDString cid)
    {
        for (sdk::int32 k = 0; k < factory->countClasses(); ++k)
        {
            sdk::PClassInfo info{};
            if (factory->getClassInfo(k, &info) == sdk::kResultOk && std::memcmp(info.cid, cid, sizeof(info.cid)) == 0)
                return std::strcmp(info.category, kVstAudioEffectClass) == 0;
        }
        return false;
    }

    static inline ChannelMatchingFactory* instance = nullptr;
    std::atomic<sdk::uint32> references{1};
    sdk::IPluginFactory* factory = nullptr;
    sdk::IPluginFactory2* factory2 = nullptr;
    sdk::IPluginFactory3* factory3 = nullptr;
};
} // namespace mire::vst3
