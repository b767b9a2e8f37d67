#include "plugin/Vst3Processor.h"

#include "editor/Panel.h"
#include "editor/PluginEditor.h"

#if JUCE_LINUX || JUCE_BSD
    #include "plugin/Vst3EditorFocus.h"
#endif

namespace
{
constexpr std::uint64_t bit(int row) { return std::uint64_t{1} << row; }

// The editor that leaves its page behind for the next one.
class PageKeepingEditor final : public MirelithEditor
{
public:
    PageKeepingEditor(MirelithProcessor& owner, int& keptPage) : MirelithEditor(owner), kept(keptPage)
    {
        if (kept >= 0)
            setRack(kept);
    }
    ~PageKeepingEditor() override { kept = panel->page; }

private:
    int& kept;
#if JUCE_LINUX || JUCE_BSD
    // Where the framework embeds the editor with X11; the Windows build leaves it out.
    mire::vst3::EditorFocus hostKeys{*this};
#endif
};

float exactValue(const juce::RangedAudioParameter& p, float normalised)
{
    return p.convertTo0to1(p.convertFrom0to1(normalised));
}
} // namespace

Vst3Processor::Vst3Processor()
{
    // The main input is announced as one channel, the guitar's. Ardour 7.3 counts a VST3's audio
    // ports once, from the buses announced at load, and keeps handing over that many channels
    // after it has set a mono track's input to one: with two announced, the client found the
    // host's bus wider than the layout it had accepted and gave the amp silence. A host that
    // wants a stereo input still sets one (the processor takes both).
    juce::AudioProcessor::BusesLayout guitar;
    guitar.inputBuses.add(juce::AudioChannelSet::mono());
    guitar.outputBuses.add(juce::AudioChannelSet::stereo());
    setBusesLayout(guitar);

    const auto meter = [](const char* id, const char* name, juce::AudioProcessorParameter::Category category) {
        auto attributes = juce::AudioParameterFloatAttributes()
                              .withCategory(category)
                              .withAutomatable(false)
                              .withStringFromValueFunction([](float v, int) { return juce::String(v, 1) + " dB"; });
        return std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{id, 1}, name,
                                                           juce::NormalisableRange<float>(meterFloor, 0.0f),
                                                           meterFloor, attributes);
    };
    auto in = meter("inputmeter", "Input Meter", juce::AudioProcessorParameter::inputMeter);
    auto out = meter("outputmeter", "Output Meter", juce::AudioProcessorParameter::outputMeter);
    inputMeter = in.get();
    outputMeter = out.get();
    addParameter(in.release());
    addParameter(out.release());
    juce::HighResolutionTimer::startTimer(50);

    for (auto* p : parameterObjects)
        if (p->isDiscrete())
            p->addListener(this);
    // Host writes arrive on the audio thread, the host's own thread or the framework's message
    // thread; the answers go out from the message thread, within a frame or so.
    juce::Timer::startTimerHz(60);
}

Vst3Processor::~Vst3Processor()
{
    juce::HighResolutionTimer::stopTimer();
    juce::Timer::stopTimer();
    cancelPendingUpdate();
    for (auto* p : parameterObjects)
        p->removeListener(this);
}

juce::AudioProcessorEditor* Vst3Processor::createEditor() { return new PageKeepingEditor(*this, rackPage); }

void Vst3Processor::parameterValueChanged(int index, float normalised)
{
    if ((unsigned) index >= (unsigned) mire::numParameters)
        return;
    const auto& p = *parameterObjects[(size_t) index];
    if (normalised == exactValue(p, normalised))
        return;
    // The timer answers. Not from here: inside the client's call an answer is dropped as an echo,
    // and asking which thread this is (or posting a message) takes a lock.
    offStep.fetch_or(bit(index));
}

void Vst3Processor::setCurrentProgram(int index)
{
    MirelithProcessor::setCurrentProgram(index);
    if ((unsigned) index >= (unsigned) mire::numPresets)
        return;
    const auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages != nullptr && messages->isThisTheMessageThread())
        return;
    blocksAtProgram.store(blocksPlayed.load());
    programUnheard.store(true);
}

void Vst3Processor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    blocksPlayed.fetch_add(1, std::memory_order_relaxed);
    MirelithProcessor::processBlock(buffer, midi);
}

void Vst3Processor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    blocksPlayed.fetch_add(1, std::memory_order_relaxed);
    MirelithProcessor::processBlockBypassed(buffer, midi);
}

void Vst3Processor::timerCallback()
{
    if (programUnheard.load())
    {
        if (blocksPlayed.load() != blocksAtProgram.load())
        {
            programUnheard.store(false);
            framesSinceProgram = 0;
        }
        else if (++framesSinceProgram >= framesToWaitForABlock)
        {
            programUnheard.store(false);
            framesSinceProgram = 0;
            offStep.fetch_or((std::uint64_t{1} << mire::numPresetRows) - 1);
        }
    }
    answerHostWrites();
}

void Vst3Processor::prepareToPlay(double rate, int maximumBlockSize)
{
    if (rate == preparedRate && maximumBlockSize == preparedBlock && atRestSincePrepared())
        return;
    MirelithProcessor::prepareToPlay(rate, maximumBlockSize);
    preparedRate = rate;
    preparedBlock = maximumBlockSize;
}

void Vst3Processor::answerHostWrites()
{
    const std::uint64_t rows = offStep.exchange(0);
    if (rows == 0)
        return;
    for (int row = 0; row < mire::numParameters; ++row)
    {
        if ((rows & bit(row)) == 0)
            continue;
        auto* p = parameterObjects[(size_t) row];
        const float exact = exactValue(*p, p->getValue());
        // A switch keeps the value it was written; a choice, or a value a program set, is already
        // exact and only announced. Either way the host hears the value the parameter means.
        if (p->getValue() != exact)
            p->setValueNotifyingHost(exact);
        else
            p->sendValueChangedMessageToListeners(exact);
    }
}

void Vst3Processor::hiResTimerCallback()
{
    // Off the message thread on purpose: from there the client would send a meter to the host as
    // if the player had moved it.
    const auto toDb = [](float peak) {
        return peak > 0.0f ? juce::jlimit(meterFloor, 0.0f, 20.0f * std::log10(peak)) : meterFloor;
    };
    for (auto [meter, level] : {std::pair{inputMeter, inputLevel.load()}, std::pair{outputMeter, outputLevel.load()}})
    {
        const float normalised = meter->convertTo0to1(toDb(level));
        if (std::abs(meter->convertTo0to1(meter->get()) - normalised) > 0.001f)
            meter->setValueNotifyingHost(normalised);
    }
}
