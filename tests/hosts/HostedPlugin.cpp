#include "tests/hosts/HostedPlugin.h"
#include "tests/hosts/BareDisplay.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>

#ifndef TARNVEIL_HOSTED_VST3
#define TARNVEIL_HOSTED_VST3 0
#endif
#include <random>
#include <set>

namespace juce
{
// JUCE's Linux message loop: dispatches one queued message or X event. The modal loop helpers
// are compiled out of this project's JUCE, and the hosted editor needs its idle calls.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace lv2check
{
namespace
{
// The framework for every host test, and the hosted plug-in closed before it goes.
class HostEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override
    {
        closeHost();
        juce.reset();
    }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new HostEnvironment);

// One lilv world for the whole run, as a host has. It reads the build's bundle folder besides the
// system folders (loadHosted refuses to run when those hold a TARNVEIL too).
struct Host
{
#if TARNVEIL_HOSTED_VST3
    juce::VST3PluginFormat format;
#else
    juce::LV2PluginFormat format;
#endif
    std::unique_ptr<juce::PluginDescription> description;

    Host()
    {
        juce::OwnedArray<juce::PluginDescription> found;
#if TARNVEIL_HOSTED_VST3
        format.findAllTypesForFile(found, bundleFolder().getFullPathName());
#else
        format.searchPathsForPlugins(juce::FileSearchPath(bundleFolder().getFullPathName()), true, false);
        format.findAllTypesForFile(found, pluginUri());
#endif
        if (!found.isEmpty())
            description = std::make_unique<juce::PluginDescription>(*found.getFirst());
    }
};

std::unique_ptr<Host>& hostSlot()
{
    static std::unique_ptr<Host> h;
    return h;
}

// The processor's parameter conversions, from one engine kept for the run.
std::unique_ptr<MirelithProcessor>& parametersSlot()
{
    static std::unique_ptr<MirelithProcessor> p;
    return p;
}

MirelithProcessor& exactParameters()
{
    auto& p = parametersSlot();
    if (p == nullptr)
        p = std::make_unique<MirelithProcessor>();
    return *p;
}

Host& host()
{
    auto& h = hostSlot();
    if (h == nullptr)
        h = std::make_unique<Host>();
    return *h;
}

juce::String idOf(const juce::AudioProcessorParameter& p)
{
    const auto* withId = dynamic_cast<const juce::HostedAudioProcessorParameter*>(&p);
    if (withId == nullptr)
        return {};
#if TARNVEIL_HOSTED_VST3
    // The VST3 client numbers a parameter by the hash of its id, top bit cleared (some hosts
    // take the number as signed).
    for (const auto& spec : mire::specs)
        if (withId->getParameterID() == juce::String((juce::uint32) juce::String(spec.id).hashCode() & 0x7fffffffu))
            return spec.id;
    return {};
#else
    // The host names a patch parameter by its property URI, "<plug-in URI>:<parameter id>".
    return withId->getParameterID().fromLastOccurrenceOf(":", false, false);
#endif
}
} // namespace

void closeHost()
{
    hostSlot().reset();
    parametersSlot().reset();
}

#if TARNVEIL_HOSTED_VST3
juce::File bundleFolder() { return juce::File(TARNVEIL_VST3_BUNDLE); }
#else
juce::File bundleFolder() { return juce::File(TARNVEIL_LV2_FOLDER); }
#endif

juce::String pluginUri() { return TARNVEIL_LV2URI; }

std::unique_ptr<juce::AudioPluginInstance> loadHosted(double rate, int maxBlock, juce::String& error)
{
    // JUCE's LV2 host also reads the system folders; a copy installed there would carry the same
    // URI, and the check could end up testing that copy instead of the build's bundle.
    for (const char* folder : {"/usr/lib/lv2", "/usr/local/lib/lv2", "/usr/lib64/lv2", "/usr/local/lib64/lv2"})
        if (!TARNVEIL_HOSTED_VST3 && juce::File(folder).getChildFile("TARNVEIL.lv2").exists())
        {
            error = "a TARNVEIL.lv2 is installed in " + juce::String(folder) + "; remove it to test the build's bundle";
            return nullptr;
        }
    auto& h = host();
    if (h.description == nullptr)
    {
        error = "the host found no plug-in " + pluginUri() + " in " + bundleFolder().getFullPathName();
        return nullptr;
    }
    auto plugin = h.format.createInstanceFromDescription(*h.description, rate, maxBlock, error);
    if (plugin == nullptr)
        return nullptr;
    plugin->setRateAndBufferSizeDetails(rate, maxBlock);
    // Played as an export is (the host raises the plug-in's freewheel port): every block then
    // does what it asks for at once, so two instances fed alike give the same samples, channel
    // switches included.
    plugin->setNonRealtime(true);
    plugin->prepareToPlay(rate, maxBlock);
    return plugin;
}

std::unique_ptr<MirelithProcessor> makeReference(double rate, int maxBlock)
{
    auto processor = std::make_unique<MirelithProcessor>();
    // The plug-in's one layout: a mono input and a stereo output.
    processor->setPlayConfigDetails(1, 2, rate, maxBlock);
    processor->setRateAndBufferSizeDetails(rate, maxBlock);
    processor->setNonRealtime(true);
    processor->prepareToPlay(rate, maxBlock);
    return processor;
}

juce::AudioProcessorParameter* hostedParameter(juce::AudioPluginInstance& plugin, int row)
{
    for (auto* p : plugin.getParameters())
        if (idOf(*p) == mire::specs[(size_t) row].id)
            return p;
    return nullptr;
}

float hostNormalised(int row, float value)
{
    const auto& s = mire::specs[(size_t) row];
    // A VST3 host sends the processor's own normalised values.
    if (TARNVEIL_HOSTED_VST3)
        return exactParameters().parameterObjects[(size_t) row]->convertTo0to1(value);
    return juce::NormalisableRange<float>(s.min, s.max).convertTo0to1(value);
}

float hostDenormalised(int row, float normalised)
{
    const auto& s = mire::specs[(size_t) row];
    if (TARNVEIL_HOSTED_VST3)
        return exactParameters().parameterObjects[(size_t) row]->convertFrom0to1(normalised);
    return juce::NormalisableRange<float>(s.min, s.max).convertFrom0to1(normalised);
}

void setHosted(juce::AudioPluginInstance& plugin, int row, float value)
{
    if (auto* p = hostedParameter(plugin, row))
        p->setValueNotifyingHost(hostNormalised(row, value));
}

void setReference(MirelithProcessor& processor, int row, float value)
{
    // What the plug-in client does with a value the host sends: the processor's own conversion.
    auto* p = processor.parameterObjects[(size_t) row];
    p->setValueNotifyingHost(p->convertTo0to1(hostDenormalised(row, hostNormalised(row, value))));
}

std::optional<juce::MemoryBlock> processorStateInHostState(const juce::MemoryBlock& hostState)
{
#if TARNVEIL_HOSTED_VST3
    // The host keeps the component's stream in base64 under IComponent; the client writes the
    // processor's bytes first and its own few after them, which the reader of the XML wrapper
    // leaves alone.
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), (int) hostState.getSize()))
        if (const auto* component = xml->getChildByName("IComponent"))
        {
            juce::MemoryBlock bytes;
            if (bytes.fromBase64Encoding(component->getAllSubText()))
                return bytes;
        }
    return std::nullopt;
#endif
    // The host writes the state as Turtle; the processor's bytes are a base64Binary literal.
    const auto text = hostState.toString();
    const auto key = pluginUri() + "#state>";
    const int at = text.indexOf(key);
    if (at < 0)
        return std::nullopt;
    // A long literal comes in triple quotes, broken into lines.
    int open = text.indexOfChar(at + key.length(), '"');
    while (open >= 0 && text[open + 1] == '"')
        ++open;
    const int close = open < 0 ? -1 : text.indexOfChar(open + 1, '"');
    if (close < 0)
        return std::nullopt;
    juce::MemoryOutputStream bytes;
    if (!juce::Base64::convertFromBase64(bytes, text.substring(open + 1, close).removeCharacters(" \t\r\n")))
        return std::nullopt;
    return bytes.getMemoryBlock();
}

std::optional<SavedState> readProcessorState(const juce::MemoryBlock& processorState)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary(processorState.getData(), (int) processorState.getSize());
    if (xml == nullptr || !xml->hasTagName("MIRELITH"))
        return std::nullopt;
    SavedState state;
    state.program = xml->getIntAttribute("factory", -1);
    int seen = 0;
    for (auto* child : xml->getChildWithTagNameIterator("PARAM"))
    {
        const int row = mire::findRow(child->getStringAttribute("id"));
        if (row < 0)
            continue;
        state.values[(size_t) row] = (float) child->getDoubleAttribute("value");
        ++seen;
    }
    if (seen != mire::numParameters)
        return std::nullopt;
    return state;
}

std::optional<SavedState> savedStateOf(juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation(hostState);
    if (const auto inner = processorStateInHostState(hostState))
        return readProcessorState(*inner);
    return std::nullopt;
}

juce::AudioBuffer<float> play(juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input,
                              const std::vector<int>& blocks, const BeforeBlock& beforeBlock)
{
    const int inputs = processor.getTotalNumInputChannels();
    const int outputs = processor.getTotalNumOutputChannels();
    const int channels = std::max(inputs, outputs);
    int total = 0;
    for (int n : blocks)
        total += n;

    juce::AudioBuffer<float> output(outputs, total);
    juce::AudioBuffer<float> block(channels, processor.getBlockSize());
    juce::MidiBuffer midi;
    int position = 0;
    for (int index = 0; index < (int) blocks.size(); ++index)
    {
        const int n = blocks[(size_t) index];
        block.setSize(channels, n, false, false, true);
        block.clear();
        for (int ch = 0; ch < inputs; ++ch)
            block.copyFrom(ch, 0, input, std::min(ch, input.getNumChannels() - 1), position, n);
        midi.clear();
        if (beforeBlock)
            beforeBlock(index, midi);
        processor.processBlock(block, midi);
        for (int ch = 0; ch < outputs; ++ch)
            output.copyFrom(ch, position, block, ch, 0, n);
        position += n;
    }
    return output;
}

std::vector<int> randomBlocks(int total, int maxBlock, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> size(1, maxBlock);
    std::vector<int> blocks;
    for (int done = 0; done < total;)
    {
        const int n = std::min(total - done, size(random));
        blocks.push_back(n);
        done += n;
    }
    return blocks;
}

std::vector<int> fixedBlocks(int total, int block)
{
    std::vector<int> blocks((size_t) (total / block), block);
    if (total % block != 0)
        blocks.push_back(total % block);
    return blocks;
}

juce::AudioBuffer<float> plucks(double rate, int samples)
{
    constexpr double pi = 3.14159265358979323846;
    juce::AudioBuffer<float> out(1, samples);
    const int period = (int) (rate / 2.0);
    for (int i = 0; i < samples; ++i)
    {
        const double t = (double) (i % period) / rate;
        double s = 0.0;
        for (int k = 1; k <= 8; ++k)
            s += std::sin(2.0 * pi * 82.41 * k * t) / k * std::exp(-t * (3.0 + k));
        out.setSample(0, i, (float) (0.16 * s));
    }
    return out;
}

float maxDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return std::numeric_limits<float>::infinity();
    float worst = 0.0f;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const float d = std::abs(a.getSample(ch, i) - b.getSample(ch, i));
            if (!(d <= worst)) // NaN counts as the worst
                worst = std::isnan(d) ? std::numeric_limits<float>::infinity() : d;
        }
    return worst;
}

double rmsDb(const juce::AudioBuffer<float>& buffer, int from)
{
    double sum = 0.0;
    long count = 0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = from; i < buffer.getNumSamples(); ++i, ++count)
            sum += (double) buffer.getSample(ch, i) * buffer.getSample(ch, i);
    return count > 0 && sum > 0.0 ? 10.0 * std::log10(sum / (double) count) : -400.0;
}

namespace
{
Display* testDisplay() { return testdisplay::bareDisplay(); }
} // namespace

bool prepareDisplay() { return testDisplay() != nullptr; }

namespace
{
struct Found
{
    Window window = 0;
    int width = 0, height = 0, depth = -1;
    bool viewable = false;
};

// The deepest window of at least minWidth x minHeight below `window`, and whether every window
// on the way down is at least as large (so none of them clips it).
void deepestLarge(Display* display, Window window, int minWidth, int minHeight, int depth, bool unclipped, Found& best)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
        return;
    XWindowAttributes self{};
    XGetWindowAttributes(display, window, &self);
    for (unsigned i = 0; i < count; ++i)
    {
        XWindowAttributes a{};
        if (XGetWindowAttributes(display, children[i], &a) == 0)
            continue;
        const bool childUnclipped = unclipped && self.width >= a.width && self.height >= a.height;
        if (a.width >= minWidth && a.height >= minHeight && a.map_state == IsViewable && depth + 1 > best.depth)
            best = {children[i], a.width, a.height, depth + 1, childUnclipped};
        deepestLarge(display, children[i], minWidth, minHeight, depth + 1, childUnclipped, best);
    }
    if (children != nullptr)
        XFree(children);
}
} // namespace

EmbeddedView embeddedView(void* hostWindow, int minWidth, int minHeight)
{
    EmbeddedView view;
    auto* display = testDisplay();
    if (display == nullptr)
        return view;
    XSync(display, False);
    Found found;
    deepestLarge(display, (Window) hostWindow, minWidth, minHeight, 0, true, found);
    if (found.window == 0)
        return view;
    view.found = true;
    view.window = found.window;
    view.width = found.width;
    view.height = found.height;
    view.unclipped = found.viewable;
    if (!view.unclipped)
        return view;
    XImage* image = XGetImage(display, found.window, 0, 0, (unsigned) found.width, (unsigned) found.height, AllPlanes,
                              ZPixmap);
    if (image == nullptr)
        return view;
    std::set<unsigned long> colours;
    for (int y = 0; y < found.height; y += 3)
        for (int x = 0; x < found.width; x += 3)
            colours.insert(XGetPixel(image, x, y));
    XDestroyImage(image);
    view.colours = (int) colours.size();
    return view;
}

void pumpMessages(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(2);
}
} // namespace lv2check
