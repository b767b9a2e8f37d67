#include "tools/render/RenderOptions.h"
#include "engine/Parameters.h"
#include "support/TestNames.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <unistd.h>

namespace
{
// Breaks at spaces and knows no quote characters, so a value with a space in it cannot be written
// this way; tests that need one pass a StringArray instead.
juce::StringArray split(const char* line) { return juce::StringArray::fromTokens(line, " ", ""); }

// One row of the refusal table: a command line without the program name, and a piece of text its
// error must contain.
struct BadArguments
{
    const char* line;
    const char* messagePart;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadArguments; otherwise a failing case is printed as raw bytes.
void PrintTo(const BadArguments& b, std::ostream* os) {
    *os << '"' << b.line << "\" refused, naming \"" << b.messagePart << '"';
}

class RendererArguments : public ::testing::TestWithParam<BadArguments>
{
};

TEST_P(RendererArguments, AreRefusedWithOneClearLine)
{
    const auto result = render::parse(split(GetParam().line));
    EXPECT_FALSE(result.options.has_value());
    EXPECT_TRUE(result.error.contains(GetParam().messagePart)) << result.error;
    // The renderer's errors are single lines, so a message must carry no line break, not even at
    // its end.
    EXPECT_FALSE(result.error.containsChar('\n'));
}

INSTANTIATE_TEST_SUITE_P(
    Table, RendererArguments,
    ::testing::Values(BadArguments{"in.wav", "expected IN.wav OUT.wav"}, BadArguments{"a b c", "expected IN.wav OUT.wav"},
                      BadArguments{"--preset 7 a b", "out of range"}, BadArguments{"--preset 0 a b", "out of range"},
                      BadArguments{"--preset x a b", "out of range"}, BadArguments{"--set volume=3 a b", "valid ids: channel"},
                      BadArguments{"--set gain=loud a b", "not a number"}, BadArguments{"--set gain a b", "ID=VALUE"},
                      BadArguments{"--set gain=3Hz a b", "not a number"}, BadArguments{"--block 0 a b", "block size"},
                      BadArguments{"--block big a b", "block size"}, BadArguments{"--channels 3 a b", "1 or 2"},
                      BadArguments{"--tail -1 a b", "tail"}, BadArguments{"--frobnicate a b", "unknown option"},
                      BadArguments{"a b --preset", "--preset needs"}, BadArguments{"--at 2.5 a b", "SECONDS:ID=VALUE"},
                      BadArguments{"--at soon:gain=1 a b", "number of seconds"},
                      BadArguments{"--at -1:gain=1 a b", "number of seconds"},
                      BadArguments{"--at 1:volume=3 a b", "valid ids: channel"},
                      BadArguments{"--at 1:gain=loud a b", "not a number"},
                      BadArguments{"--at 2.5: a b", "e.g. --at 2.5:channel=1"},
                      BadArguments{"--set gain=13 a b", "out of range: -12 to 12"},
                      BadArguments{"--set irlevel=52 a b", "(0% .. 100%)"},
                      BadArguments{"--at 1:channel=2 a b", "out of range"},
                      BadArguments{"--set cab=v30 a b", "one of Original, V30 2x12"},
                      BadArguments{"--set power=maybe a b", "on/off"},
                      BadArguments{"--set irlevel=30dB a b", "e.g. 50%"}, BadArguments{"--set delayms=310s a b", "not a number"},
                      BadArguments{"--set highcut=9kk a b", "not a number"}, BadArguments{"--set gain=dB a b", "not a number"},
                      BadArguments{"--set irlevel=130% a b", "out of range"},
                      // An option holding one value, given twice, and two that each choose every setting.
                      BadArguments{"--preset 1 --preset 2 a b", "--preset is given twice (1 and 2); give it once"},
                      BadArguments{"--block 64 --block random a b", "--block is given twice (64 and random)"},
                      BadArguments{"--channels 1 --channels 1 a b", "--channels is given twice"},
                      BadArguments{"--tail 1 a --tail 2 b", "--tail is given twice"},
                      BadArguments{"--load-state s --load-state t a b", "--load-state is given twice (s and t)"},
                      BadArguments{"--save-state s --save-state s a b", "--save-state is given twice"},
                      BadArguments{"--set gain=1 --set bass=2 --set gain=-2 a b", "gain is set twice (1 and -2)"},
                      BadArguments{"--at 1:gain=1 --at 1:gain=2 a b", "gain is changed twice at 1 s"},
                      BadArguments{"--preset 2 --load-state s a b", "--preset and --load-state both choose every setting"},
                      BadArguments{"--load-state s --preset 2 a b", "give one"}),
    // Lines that differ only in punctuation would share a spelling; the index keeps them apart.
    [](const ::testing::TestParamInfo<BadArguments>& p) {
        return testnames::identifier(p.param.line) + "_" + std::to_string(p.index);
    });

TEST(RendererArguments, GoodLineParses)
{
    // The two --at options are given latest first, to show that the parser sorts them.
    const auto result = render::parse(split("--preset 3 --set gain=2.5 --set cab=0 --block random --channels 1 "
                                            "--tail 1.5 --at 2:channel=1 --at 0.5:gain=-3 --quiet in.wav out.wav"));
    ASSERT_TRUE(result.options.has_value()) << result.error;
    const auto& o = *result.options;
    EXPECT_EQ(o.preset, 3);
    ASSERT_EQ(o.settings.size(), 2u);
    // A setting is a pair of parameter number and value. Gain is number 3 here and in the changes
    // below, so --set and --at share one numbering.
    EXPECT_EQ(o.settings[0].first, 3);
    EXPECT_FLOAT_EQ(o.settings[0].second, 2.5f);
    // "random" is stored as block 0. No numeric argument can produce that value, because "--block
    // 0" is refused in the table above.
    EXPECT_EQ(o.block, 0);
    EXPECT_EQ(o.channels, 1);
    EXPECT_DOUBLE_EQ(o.tailSeconds, 1.5);
    EXPECT_TRUE(o.quiet);
    ASSERT_EQ(o.changes.size(), 2u); // in time order
    // "0.5:gain=-3" was written second but comes first; "2:channel=1" follows it as changes[1].
    EXPECT_DOUBLE_EQ(o.changes[0].seconds, 0.5);
    EXPECT_EQ(o.changes[0].row, 3);
    EXPECT_FLOAT_EQ(o.changes[0].value, -3.0f);
    EXPECT_EQ(o.changes[1].row, 0);
    EXPECT_EQ(o.input, "in.wav");
    EXPECT_EQ(o.output, "out.wav");
}

// Values also take the forms the rack and the parameter list show, and the units a typed entry
// takes, in any case and with or without a space.
TEST(RendererArguments, ValuesTakeTheFormsTheRackShows)
{
    const auto result = render::parse({"--set", "irlevel=30%", "--set", "highcut=9 kHz", "--set", "delayms=310 ms",
                                       "--set", "gain=-3.5 dB", "--set", "lowcut=80Hz", "--set", "master=+3dB",
                                       "--set", "release=64 MS", "--at", "1:echo=25 %", "in.wav", "out.wav"});
    ASSERT_TRUE(result.options.has_value()) << result.error;
    const auto& o = *result.options;
    const std::vector<std::pair<int, float>> expected{{18, 0.3f}, {20, 9000.0f}, {31, 310.0f}, {3, -3.5f},
                                                      {19, 80.0f}, {38, 3.0f},  {11, 64.0f}};
    const auto kilo = render::parse({"--set", "highcut=9.5k", "in.wav", "out.wav"});
    ASSERT_TRUE(kilo.options.has_value()) << kilo.error;
    EXPECT_EQ(kilo.options->settings[0], std::make_pair(20, 9500.0f));
    ASSERT_EQ(o.settings.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(o.settings[i].first, expected[i].first) << i;
        EXPECT_FLOAT_EQ(o.settings[i].second, expected[i].second) << i;
    }
    ASSERT_EQ(o.changes.size(), 1u);
    EXPECT_EQ(o.changes[0].row, 33);
    EXPECT_FLOAT_EQ(o.changes[0].value, 0.25f);

    // Whatever the rack shows at either end of a dial and at its default is taken back as shown.
    for (int row = 0; row < mire::numParameters; ++row)
    {
        if (!mire::valueNames(row).isEmpty())
            continue;
        const auto& spec = mire::specs[(size_t) row];
        for (const float v : {spec.min, spec.max, mire::defaultValue(row)})
        {
            const auto shown = mire::valueToText(row, v);
            const auto parsed = render::parse({"--set", juce::String(spec.id) + "=" + shown, "in.wav", "out.wav"});
            ASSERT_TRUE(parsed.options.has_value()) << spec.id << " = " << shown << ": " << parsed.error;
            EXPECT_EQ(mire::valueToText(row, parsed.options->settings[0].second), shown) << spec.id;
        }
    }
}

// Switches and choices also take the words the parameter list shows.
TEST(RendererArguments, SwitchesAndChoicesTakeTheirNames)
{
    // Passed as separate arguments because split would cut "V30 4x12" and "modern metal" at their
    // spaces.
    const auto result = render::parse({"--set", "power=off", "--set", "cab=V30 4x12", "--at", "1:channel=modern metal",
                                       "--set", "boost=On", "in.wav", "out.wav"});
    ASSERT_TRUE(result.options.has_value()) << result.error;
    const auto& o = *result.options;
    ASSERT_EQ(o.settings.size(), 3u);
    // Words end up as the same floats that numbers give: "off" is 0, "On" is 1 whatever its
    // capitals, and a choice becomes its position in the list counted from 0, so "V30 4x12" is 3
    // and "modern metal" is 1.
    EXPECT_EQ(o.settings[0], std::make_pair(39, 0.0f));
    EXPECT_EQ(o.settings[1], std::make_pair(17, 3.0f));
    EXPECT_EQ(o.settings[2], std::make_pair(12, 1.0f));
    ASSERT_EQ(o.changes.size(), 1u);
    EXPECT_EQ(o.changes[0].row, 0);
    EXPECT_FLOAT_EQ(o.changes[0].value, 1.0f);
}

// Runs the real executable; returns its exit code and fills `output` with stdout and stderr.
int runRenderer(const juce::StringArray& args, juce::String& output)
{
    juce::ChildProcess child;
    // Arguments travel as an array, so a path with spaces in it remains one argument.
    juce::StringArray command{TARNVEIL_RENDER_EXE};
    command.addArray(args);
    // -1 is neither of the statuses the tests expect, 0 and 2, so a program that cannot be started
    // fails the calling check. In that case `output` keeps its earlier text.
    if (!child.start(command))
        return -1;
    // Reads until the child closes its output, and only then waits for it to exit. The other way
    // round, a child that filled the pipe would block on writing while this side waited for it.
    // The exit code is asked for last, once the process has finished.
    output = child.readAllProcessOutput();
    child.waitForProcessToFinish(60000);
    return (int) child.getExitCode();
}

// A folder of the test's own, removed however the test ends.
struct ScratchFolder
{
    ScratchFolder() { dir.createDirectory(); }
    ~ScratchFolder() { dir.deleteRecursively(); }
    juce::TemporaryFile name;
    juce::File dir = name.getFile();
};

// Every channel of a take, as read from a file of any format; no channels when it cannot be read.
juce::AudioBuffer<float> readTake(const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(std::make_unique<juce::FileInputStream>(file)));
    juce::AudioBuffer<float> b(reader != nullptr ? (int) reader->numChannels : 0,
                               reader != nullptr ? (int) reader->lengthInSamples : 0);
    if (reader != nullptr)
        reader->read(&b, 0, b.getNumSamples(), 0, true, true);
    return b;
}

bool writeTake(const juce::File& file, juce::AudioFormat& format, const juce::AudioBuffer<float>& take, double rate,
               int bits)
{
    std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(
        new juce::FileOutputStream(file), rate, (unsigned) take.getNumChannels(), bits, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer(take, 0, take.getNumSamples());
}

juce::File writeTone(const juce::File& dir, double rate, int channels)
{
    const auto file = dir.getChildFile("tone.wav");
    juce::AudioBuffer<float> tone(channels, (int) rate / 2);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample(ch, i, 0.3f * std::sin(0.05f * (float) i));
    juce::WavAudioFormat wav;
    writeTake(file, wav, tone, rate, 24);
    return file;
}

TEST(RendererCommand, RendersAndReportsErrorsWithStatusTwo)
{
    const ScratchFolder scratch;
    const auto& dir = scratch.dir;
    const auto tone = writeTone(dir, 44100.0, 1);
    const auto out = dir.getChildFile("out.wav");
    juce::String log;

    ASSERT_EQ(runRenderer({"--preset", "4", "--tail", "0.25", tone.getFullPathName(), out.getFullPathName()}, log), 0)
        << log;
    EXPECT_TRUE(log.contains("latency 29 samples")) << log;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(out));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->sampleRate, 44100.0);
    EXPECT_EQ(reader->numChannels, 2u);
    EXPECT_EQ(reader->bitsPerSample, 32u);
    EXPECT_EQ(reader->lengthInSamples, 22050 + 11025);
    reader.reset();

    const auto notAudio = dir.getChildFile("notes.wav");
    notAudio.replaceWithText("these are not samples");
    const auto missingDir = dir.getChildFile("missing/out.wav");
    const auto fresh = dir.getChildFile("fresh.wav");
    // A move into place would replace a folder, a device or a pipe of that name.
    const auto folder = dir.getChildFile("folder.wav");
    ASSERT_TRUE(folder.createDirectory());
    const std::pair<juce::StringArray, const char*> failures[] = {
        {{dir.getChildFile("absent.wav").getFullPathName(), fresh.getFullPathName()}, "no such file"},
        {{notAudio.getFullPathName(), fresh.getFullPathName()}, "not a readable audio file"},
        {{tone.getFullPathName(), missingDir.getFullPathName()}, "cannot write"},
        {{"--set", "gain=x", tone.getFullPathName(), fresh.getFullPathName()}, "not a number"},
        {{"--at", "9:channel=1", tone.getFullPathName(), fresh.getFullPathName()}, "after the end of the render"},
        {{"--load-state", notAudio.getFullPathName(), tone.getFullPathName(), fresh.getFullPathName()},
         "is not a saved TARNVEIL state"},
        {{tone.getFullPathName(), folder.getFullPathName()}, "is not a regular file"},
        {{"--save-state", folder.getFullPathName(), tone.getFullPathName(), fresh.getFullPathName()},
         "is not a regular file"},
        {{"--save-state", missingDir.getFullPathName(), tone.getFullPathName(), fresh.getFullPathName()},
         "cannot write state file"},
    };
    for (const auto& [args, message] : failures)
    {
        EXPECT_EQ(runRenderer(args, log), 2) << log;
        EXPECT_TRUE(log.contains(message)) << log;
        EXPECT_FALSE(fresh.exists());
        EXPECT_FALSE(missingDir.exists());
        EXPECT_TRUE(folder.isDirectory());
    }
    EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFiles | juce::File::ignoreHiddenFiles), 3);
    EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFiles), 3); // no hidden partial left behind

    // A symbolic link is written through, not replaced.
    const auto target = dir.getChildFile("take.wav");
    const auto link = dir.getChildFile("link.wav");
    ASSERT_TRUE(target.createSymbolicLink(link, false));
    ASSERT_EQ(runRenderer({"--quiet", tone.getFullPathName(), link.getFullPathName()}, log), 0) << log;
    EXPECT_TRUE(link.isSymbolicLink());
    EXPECT_GT(target.getSize(), 1000);
}

// A state path that is the input or the output, by any name (a symbolic link, a hard link, a
// folder reached through a link, a file not written yet), is refused before anything is written:
// saving a state over the take lost it, and one saved to the output's name was replaced by it.
TEST(RendererCommand, RefusesAStatePathThatIsTheInputOrTheOutput)
{
    const ScratchFolder scratch;
    const auto& dir = scratch.dir;
    const auto tone = writeTone(dir, 48000.0, 1);
    juce::MemoryBlock take;
    ASSERT_TRUE(tone.loadFileAsData(take));
    const auto linked = dir.getChildFile("linked.wav"), hard = dir.getChildFile("hard.wav");
    ASSERT_TRUE(tone.createSymbolicLink(linked, false));
    ASSERT_EQ(::link(tone.getFullPathName().toRawUTF8(), hard.getFullPathName().toRawUTF8()), 0);
    const auto folder = dir.getChildFile("takes"), folderLink = dir.getChildFile("here");
    ASSERT_TRUE(folder.createDirectory());
    ASSERT_TRUE(folder.createSymbolicLink(folderLink, false));
    const auto out = folder.getChildFile("out.wav"), existing = dir.getChildFile("existing.wav");
    ASSERT_TRUE(existing.replaceWithText("an earlier take"));
    const auto in = tone.getFullPathName();

    struct Case
    {
        juce::StringArray args;
        const char* message;
    };
    const Case cases[] = {
        {{"--save-state", in, in, out.getFullPathName()}, "--save-state '" },
        {{"--save-state", linked.getFullPathName(), in, out.getFullPathName()}, "is the input"},
        {{"--save-state", hard.getFullPathName(), in, out.getFullPathName()}, "is the input"},
        {{"--save-state", out.getFullPathName(), in, out.getFullPathName()}, "is the output"},
        {{"--save-state", folderLink.getChildFile("out.wav").getFullPathName(), in, out.getFullPathName()},
         "is the output"},
        {{"--save-state", dir.getChildFile("takes/../takes/out.wav").getFullPathName(), in, out.getFullPathName()},
         "is the output"},
        {{"--save-state", existing.getFullPathName(), in, existing.getFullPathName()}, "is the output"},
        {{"--load-state", hard.getFullPathName(), in, out.getFullPathName()}, "is the input"},
        {{"--load-state", existing.getFullPathName(), in, existing.getFullPathName()}, "is the output"},
    };
    for (const auto& c : cases)
    {
        juce::String log;
        EXPECT_EQ(runRenderer(c.args, log), 2) << log;
        EXPECT_TRUE(log.startsWith("tarnveil-render: " + c.args[0])) << log;
        EXPECT_TRUE(log.contains(c.message)) << log;
        EXPECT_EQ(log.trimEnd().indexOfChar('\n'), -1) << log;
        juce::MemoryBlock now;
        ASSERT_TRUE(tone.loadFileAsData(now));
        EXPECT_TRUE(now == take) << c.args.joinIntoString(" ");
        EXPECT_FALSE(out.exists()) << c.args.joinIntoString(" ");
        EXPECT_EQ(existing.loadFileAsString(), "an earlier take");
        EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles), 0); // no partial either
    }
    // A state beside the take, and one loaded from and saved back to the same file, are fine; the
    // summary says what held: the loaded settings, and what --set changed on top of them.
    const auto state = dir.getChildFile("state.bin");
    juce::String log;
    ASSERT_EQ(runRenderer({"--quiet", "--save-state", state.getFullPathName(), in, out.getFullPathName()}, log), 0)
        << log;
    ASSERT_EQ(runRenderer({"--load-state", state.getFullPathName(), "--save-state", state.getFullPathName(), "--set",
                           "gain=2", "--set", "cab=0", in, out.getFullPathName()},
                          log),
              0)
        << log;
    EXPECT_TRUE(log.contains(", settings as loaded with gain, cab set: peak")) << log;
    EXPECT_GT(state.getSize(), 100);
}

// No saved state is larger than a megabyte: a larger file is refused by its size, unread, and a
// stream without one (a device, a pipe) is read no further than that; none of it crashes.
TEST(RendererCommand, RefusesAStateLargerThanAnyState)
{
    const ScratchFolder scratch;
    const auto& dir = scratch.dir;
    const auto tone = writeTone(dir, 48000.0, 1);
    const auto out = dir.getChildFile("out.wav");
    const auto sparse = dir.getChildFile("huge.state");
    {
        ASSERT_TRUE(sparse.create());
        std::error_code ec;
        std::filesystem::resize_file(sparse.getFullPathName().toStdString(), (std::uintmax_t) 5 << 30, ec);
        if (ec)
            GTEST_SKIP() << "cannot make a sparse file here: " << ec.message();
    }
    juce::StringArray states{sparse.getFullPathName()};
    for (const char* device : {"/dev/zero", "/dev/urandom"})
        if (juce::File(device).exists())
            states.add(device);
    for (const auto& state : states)
    {
        juce::String log;
        const auto started = juce::Time::getMillisecondCounterHiRes();
        EXPECT_EQ(runRenderer({"--load-state", state, tone.getFullPathName(), out.getFullPathName()}, log), 2) << log;
        EXPECT_TRUE(log.contains("larger than any saved TARNVEIL state (1 MB at most)")) << log;
        EXPECT_EQ(log.trimEnd().indexOfChar('\n'), -1) << log;
        EXPECT_FALSE(out.exists());
        // Not a timing check: reading gigabytes, as before, would take far longer than this.
        EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - started, 30000.0) << state;
    }
    // A pipe that never ends.
    if (juce::File("/bin/sh").existsAsFile())
    {
        juce::ChildProcess child;
        const auto command = "yes | '" + juce::String(TARNVEIL_RENDER_EXE) + "' --load-state /dev/stdin '" +
                             tone.getFullPathName() + "' '" + out.getFullPathName() + "'; echo \"status $?\"";
        ASSERT_TRUE(child.start(juce::StringArray{"/bin/sh", "-c", command}));
        const auto log = child.readAllProcessOutput();
        EXPECT_TRUE(log.contains("larger than any saved TARNVEIL state")) << log;
        EXPECT_TRUE(log.contains("status 2")) << log;
        EXPECT_FALSE(out.exists());
    }
}

// Without its captures the processor would play nothing but the dry path: the renderer refuses
// instead, naming the cause when it is a kernel set the user forced (TARNVEIL_ISA) that cannot run.
TEST(RendererCommand, RefusesToRenderWithoutItsCaptures)
{
    const ScratchFolder scratch;
    const auto& dir = scratch.dir;
    const auto tone = writeTone(dir, 48000.0, 1);
    const auto out = dir.getChildFile("out.wav");
    const char* before = std::getenv("TARNVEIL_ISA");
    const std::string saved = before ? before : "";
    ::setenv("TARNVEIL_ISA", "sse9", 1); // the child inherits it; this process has chosen its set
    juce::String log;
    const int status = runRenderer({tone.getFullPathName(), out.getFullPathName()}, log);
    if (before)
        ::setenv("TARNVEIL_ISA", saved.c_str(), 1);
    else
        ::unsetenv("TARNVEIL_ISA");
    EXPECT_EQ(status, 2) << log;
    EXPECT_TRUE(log.contains("tarnveil-render: TARNVEIL_ISA=sse9: unknown kernel set")) << log;
    EXPECT_TRUE(log.contains("nothing was rendered")) << log;
    EXPECT_EQ(log.trimEnd().indexOfChar('\n'), -1) << log;
    EXPECT_FALSE(out.exists());
}

// A recording cut off by a crash, or streamed with a placeholder size, holds fewer samples than its
// header says; the take is what the file holds, not that padded with silence, in WAV and in AIFF.
TEST(RendererCommand, RendersWhatACutOffWavHolds)
{
    const ScratchFolder scratch;
    const auto& dir = scratch.dir;
    const auto tone = writeTone(dir, 48000.0, 1); // 24000 frames of 3 bytes
    juce::MemoryBlock bytes;
    ASSERT_TRUE(tone.loadFileAsData(bytes));
    const auto cut = dir.getChildFile("cut.wav"), streamed = dir.getChildFile("streamed.wav");
    ASSERT_TRUE(cut.replaceWithData(bytes.getData(), bytes.getSize() - 3 * 9000));
    // a streaming recorder's header: the data chunk's size left at its largest
    const auto* begin = static_cast<char*>(bytes.getData());
    const std::string_view id("data");
    const auto data = (size_t) (std::search(begin, begin + 128, id.begin(), id.end()) - begin);
    ASSERT_LT(data, 120u);
    std::memset(static_cast<char*>(bytes.getData()) + data + 4, 0xff, 4);
    ASSERT_TRUE(streamed.replaceWithData(bytes.getData(), bytes.getSize()));
    // An AIFF cut off the same way.
    const auto aiff = dir.getChildFile("tone.aiff"), cutAiff = dir.getChildFile("cut.aiff");
    juce::AiffAudioFormat aiffFormat;
    ASSERT_TRUE(writeTake(aiff, aiffFormat, readTake(tone), 48000.0, 24));
    juce::MemoryBlock aiffBytes;
    ASSERT_TRUE(aiff.loadFileAsData(aiffBytes));
    ASSERT_TRUE(cutAiff.replaceWithData(aiffBytes.getData(), aiffBytes.getSize() - 3 * 9000));
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (const auto& [file, frames] : {std::pair{cut, 15000}, std::pair{streamed, 24000}, std::pair{cutAiff, 15000}})
    {
        const auto out = dir.getChildFile("out.wav");
        juce::String log;
        ASSERT_EQ(runRenderer({file.getFullPathName(), out.getFullPathName()}, log), 0) << log;
        EXPECT_TRUE(log.contains("holds " + juce::String(frames) + " samples")) << log;
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(out));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->lengthInSamples, frames);
    }
}

// An input without samples, or an output named for a format the renderer does not write, is
// refused with one line and leaves no file; AIFF is written as asked; the amp plays the mean of a
// stereo input's two channels, and the summary says so.
TEST(RendererCommand, RefusesWhatItCannotWriteAndSaysWhatItSummed)
{
    const ScratchFolder scratch;
    const auto& dir = scratch.dir;
    const auto empty = dir.getChildFile("empty.wav");
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(empty), 48000.0, 1, 24, {}, 0));
        ASSERT_NE(writer, nullptr);
    }
    ASSERT_GT(empty.getSize(), 0);
    const auto tone = writeTone(dir, 44100.0, 2);
    juce::String log;
    const std::pair<juce::StringArray, const char*> failures[] = {
        {{empty.getFullPathName(), dir.getChildFile("out.wav").getFullPathName()}, "holds no samples"},
        {{"--tail", "1", empty.getFullPathName(), dir.getChildFile("out.wav").getFullPathName()}, "holds no samples"},
        {{tone.getFullPathName(), dir.getChildFile("take.mp3").getFullPathName()}, "not .mp3"},
        {{tone.getFullPathName(), dir.getChildFile("take.FLAC").getFullPathName()}, "not .flac"},
        {{tone.getFullPathName(), dir.getChildFile("take.ogg").getFullPathName()}, "writes WAV (.wav) and AIFF"},
    };
    for (const auto& [args, message] : failures)
    {
        EXPECT_EQ(runRenderer(args, log), 2) << log;
        EXPECT_TRUE(log.contains(message)) << log;
        EXPECT_EQ(log.trimEnd().indexOfChar('\n'), -1) << log;
        EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFiles), 2) << args.joinIntoString(" ");
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (const char* name : {"take.aiff", "take.aif", "take.wav"})
    {
        const auto out = dir.getChildFile(name);
        ASSERT_EQ(runRenderer({tone.getFullPathName(), out.getFullPathName()}, log), 0) << log;
        EXPECT_TRUE(log.contains("stereo input: the amp played the mean of its two channels")) << log;
        EXPECT_FALSE(log.contains("summed")) << log;
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(out));
        ASSERT_NE(reader, nullptr) << name;
        EXPECT_EQ(reader->getFormatName(), juce::String(name).endsWith(".wav") ? "WAV file" : "AIFF file");
        EXPECT_EQ(reader->lengthInSamples, 22050);
        EXPECT_EQ(reader->numChannels, 2u);
        juce::AudioBuffer<float> b(2, 22050);
        reader->read(&b, 0, 22050, 0, true, true);
        EXPECT_GT(b.getMagnitude(0, 0, 22050), 0.01f) << name;
    }
    const auto mono = dir.getChildFile("mono.wav");
    ASSERT_TRUE(tone.moveFileTo(dir.getChildFile("stereo.wav")));
    const auto monoTone = writeTone(dir, 44100.0, 1);
    ASSERT_EQ(runRenderer({monoTone.getFullPathName(), mono.getFullPathName()}, log), 0) << log;
    EXPECT_FALSE(log.contains("stereo")) << log;
}

// A host lines a plug-in's output up by the latency it reports; so does the renderer, at the rates
// where the amp has one: with the power off, the output is the input, sample for sample.
TEST(RendererCommand, TakesTheLatencyOff)
{
    const ScratchFolder scratch;
    const auto& dir = scratch.dir;
    for (const double rate : {44100.0, 96000.0})
    {
        const auto tone = writeTone(dir, rate, 1);
        const auto out = dir.getChildFile("out.wav");
        juce::String log;
        ASSERT_EQ(runRenderer({"--set", "power=off", "--channels", "1", tone.getFullPathName(), out.getFullPathName()},
                              log),
                  0)
            << log;
        EXPECT_TRUE(log.contains(rate == 44100.0 ? "latency 29 samples" : "latency 45 samples")) << log;
        const auto in = readTake(tone), played = readTake(out);
        ASSERT_EQ(played.getNumSamples(), in.getNumSamples());
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_NEAR(played.getSample(0, i), in.getSample(0, i), 1.0e-6f) << rate << " Hz, sample " << i;
        tone.deleteFile(); // the next rate's tone takes its name
    }
}
// A change during the render lands on its own sample whatever the block size: the take is the
// plain render up to it and another sound from it on.
TEST(RendererCommand, AppliesAChangeOnItsSample)
{
    const ScratchFolder scratch;
    const auto& dir = scratch.dir;
    const auto tone = writeTone(dir, 48000.0, 1);
    const auto take = [&](const juce::StringArray& extra, const char* name) {
        juce::StringArray args{"--quiet", "--channels", "1", "--block", "512"};
        args.addArray(extra);
        const auto file = dir.getChildFile(name);
        args.add(tone.getFullPathName());
        args.add(file.getFullPathName());
        juce::String log;
        EXPECT_EQ(runRenderer(args, log), 0) << log;
        return readTake(file);
    };
    const auto plain = take({}, "plain.wav");
    const auto changed = take({"--at", "0.1:master=-20"}, "changed.wav");
    ASSERT_EQ(plain.getNumSamples(), changed.getNumSamples());
    constexpr int at = 4800; // 0.1 s, inside the tenth block of 512
    // A block cut short rounds a little differently, no more.
    for (int i = 0; i < at; ++i)
        ASSERT_NEAR(plain.getSample(0, i), changed.getSample(0, i), 1.0e-6f) << i;
    // The output level then ramps, as it does for a host's automation.
    float moved = 0.0f;
    for (int i = at; i < at + 480; ++i)
        moved = std::max(moved, std::abs(plain.getSample(0, i) - changed.getSample(0, i)));
    EXPECT_GT(moved, 1.0e-3f);
}

// A file is read as what it holds, whatever its name says: a WAV named take.aiff (as a recorder or
// a careless rename leaves it) and an AIFF named take.wav render like the same file named right.
TEST(RendererCommand, ReadsTheInputByWhatItHolds)
{
    const ScratchFolder scratch;
    const auto& dir = scratch.dir;
    const auto wav = writeTone(dir, 44100.0, 1);
    const auto aiff = dir.getChildFile("tone.aiff");
    juce::AiffAudioFormat aiffFormat;
    ASSERT_TRUE(writeTake(aiff, aiffFormat, readTake(wav), 44100.0, 24));
    const auto wavNamedAiff = dir.getChildFile("take.aiff"), aiffNamedWav = dir.getChildFile("take.wav");
    ASSERT_TRUE(wav.copyFileTo(wavNamedAiff));
    ASSERT_TRUE(aiff.copyFileTo(aiffNamedWav));
    for (const auto& [named, real] : {std::pair{wavNamedAiff, wav}, std::pair{aiffNamedWav, aiff}})
    {
        const auto expected = dir.getChildFile("expected.wav"), got = dir.getChildFile("got.wav");
        juce::String log;
        ASSERT_EQ(runRenderer({"--quiet", real.getFullPathName(), expected.getFullPathName()}, log), 0) << log;
        ASSERT_EQ(runRenderer({"--quiet", named.getFullPathName(), got.getFullPathName()}, log), 0) << named.getFileName() << ": " << log;
        juce::MemoryBlock a, b;
        ASSERT_TRUE(expected.loadFileAsData(a) && got.loadFileAsData(b));
        EXPECT_TRUE(a == b) << named.getFileName();
    }
}

// A 24-bit AIFF holds nothing beyond full scale: the summary counts the samples it clipped and
// gives the peak, where a float WAV keeps them. The dry path (power off) passes the input as it is.
TEST(RendererCommand, CountsTheSamplesAnIntegerOutputClips)
{
    const ScratchFolder scratch;
    const auto& dir = scratch.dir;
    const auto hot = dir.getChildFile("hot.wav");
    {
        juce::AudioBuffer<float> take(1, 4800);
        for (int i = 0; i < take.getNumSamples(); ++i)
            take.setSample(0, i, 0.5f);
        for (int i = 0; i < 100; ++i)
            take.setSample(0, 1000 + 7 * i, 1.25f);
        for (int i = 0; i < 50; ++i)
            take.setSample(0, 2000 + 11 * i, -1.5f);
        take.setSample(0, 4000, 1.0f); // full scale itself is held
        juce::WavAudioFormat wav;
        ASSERT_TRUE(writeTake(hot, wav, take, 48000.0, 32));
    }
    const auto aiff = dir.getChildFile("take.aiff"), wav = dir.getChildFile("take.wav");
    juce::String log;
    ASSERT_EQ(runRenderer({"--set", "power=off", hot.getFullPathName(), aiff.getFullPathName()}, log), 0) << log;
    // Both output channels carry the take.
    EXPECT_TRUE(log.contains("peak 3.5 dBFS, 300 samples clipped to full scale in the 24-bit AIFF")) << log;
    EXPECT_NEAR(readTake(aiff).getSample(1, 2000), -1.0f, 1.0e-6f);
    ASSERT_EQ(runRenderer({"--set", "power=off", "--channels", "1", hot.getFullPathName(), wav.getFullPathName()}, log), 0)
        << log;
    EXPECT_TRUE(log.contains("peak 3.5 dBFS, latency")) << log;
    EXPECT_FALSE(log.contains("clipped")) << log;
    EXPECT_FLOAT_EQ(readTake(wav).getSample(0, 2000), -1.5f);
    ASSERT_EQ(runRenderer({"--channels", "1", writeTone(dir, 48000.0, 1).getFullPathName(), aiff.getFullPathName()}, log), 0)
        << log;
    EXPECT_TRUE(log.contains(" 0 samples clipped")) << log;
}

// A WAV of silence of this many frames at 8 kHz, 16-bit mono, that costs no disk: its samples are
// a hole in a sparse file. Nothing when the file system cannot make one.
std::optional<juce::File> sparseTake(const juce::File& dir, juce::uint32 frames)
{
    const auto file = dir.getChildFile("long.wav");
    juce::MemoryOutputStream header;
    const juce::uint32 bytes = frames * 2;
    header.write("RIFF", 4);
    header.writeInt((int) (36 + bytes));
    header.write("WAVEfmt ", 8);
    header.writeInt(16);
    header.writeShort(1);
    header.writeShort(1);
    header.writeInt(8000);
    header.writeInt(16000);
    header.writeShort(2);
    header.writeShort(16);
    header.write("data", 4);
    header.writeInt((int) bytes);
    if (!file.replaceWithData(header.getData(), header.getDataSize()))
        return std::nullopt;
    std::error_code ec;
    std::filesystem::resize_file(file.getFullPathName().toStdString(), header.getDataSize() + bytes, ec);
    return ec ? std::nullopt : std::optional<juce::File>(file);
}

// Takes of any length render; the renderer streams them, so an hour is no limit (the dry path
// keeps this quick). A take longer than the output's format holds is refused before any work.
TEST(RendererCommand, RendersTakesOfAnyLengthOrRefusesThemBeforeWork)
{
    const ScratchFolder scratch;
    const auto& dir = scratch.dir;
    const auto hour = sparseTake(dir, 3601 * 8000);
    if (!hour)
        GTEST_SKIP() << "no sparse files here";
    const auto out = dir.getChildFile("out.wav");
    juce::String log;
    ASSERT_EQ(runRenderer({"--set", "power=off", "--channels", "1", hour->getFullPathName(), out.getFullPathName()}, log), 0)
        << log;
    EXPECT_TRUE(log.contains("rendered 3601.00 s at 8000 Hz")) << log;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(new juce::FileInputStream(out), true));
        ASSERT_NE(reader, nullptr); // read as a WAV, not judged by its name
        EXPECT_EQ(reader->lengthInSamples, 3601 * 8000);
    }
    out.deleteFile();
    hour->deleteFile();

    // 74 hours: more than a mono 24-bit AIFF's 2 GB hold (24.86 h at 8 kHz).
    const auto days = sparseTake(dir, 0x7fffff00u);
    ASSERT_TRUE(days.has_value());
    const auto aiff = dir.getChildFile("out.aiff");
    const auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ(runRenderer({"--channels", "1", days->getFullPathName(), aiff.getFullPathName()}, log), 2) << log;
    EXPECT_TRUE(log.contains("a 74.57 h take does not fit in an AIFF file (24.86 h at most")) << log;
    EXPECT_TRUE(log.contains("name a .wav output")) << log;
    EXPECT_EQ(log.trimEnd().indexOfChar('\n'), -1) << log;
    EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - started, 30000.0); // not a timing check: no rendering
    EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFiles), 1);
}

// Interrupted (Ctrl+C, or a kill at shutdown), the renderer removes its partial file too.
TEST(RendererCommand, LeavesNoPartialFileWhenInterrupted)
{
    if (!juce::File("/bin/sh").existsAsFile())
        GTEST_SKIP() << "needs /bin/sh";
    const ScratchFolder scratch;
    const auto& dir = scratch.dir;
    const auto hour = sparseTake(dir, 3600 * 8000);
    if (!hour)
        GTEST_SKIP() << "no sparse files here";
    for (const char* signal : {"INT", "TERM"})
    {
        // The full chain takes many seconds over an hour; the signal comes once the partial exists.
        const auto command = "cd '" + dir.getFullPathName() + "' && '" + juce::String(TARNVEIL_RENDER_EXE) +
                             "' --quiet long.wav out.wav & pid=$!; n=0; while [ ! -e '" + dir.getFullPathName() +
                             "/.out.wav.partial' ] && [ $n -lt 600 ]; do sleep 0.05; n=$((n+1)); done; kill -" +
                             signal + " $pid; wait $pid; echo \"status $?\"";
        juce::ChildProcess child;
        ASSERT_TRUE(child.start(juce::StringArray{"/bin/sh", "-c", command}));
        const auto log = child.readAllProcessOutput();
        EXPECT_TRUE(log.contains(juce::String("status ") + (juce::String(signal) == "INT" ? "130" : "143"))) << log;
        EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFiles), 1) << signal;
    }
}
} // namespace
