// The three threads of a live rig at once: the audio thread runs processBlock, an automation
// thread writes parameters as a host does, and this thread (the message thread) runs the editor's
// refresh timer, paints it, analyses the tuner, loads presets and saves and restores the state.
// Run under ThreadSanitizer (scripts/sanitize tsan) it also proves the sharing is race-free.

#include "editor/Panel.h"
#include "engine/PluginProcessor.h"
#include "stress/RealtimeWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <random>
#include <thread>

namespace juce
{
// The framework's own message pump, as its plug-in wrappers drive it on Linux.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using Clock = std::chrono::steady_clock;

struct AudioTally
{
    std::atomic<long> blocks{0}, midiBlocks{0}, samples{0}, allocations{0}, locks{0}, badSamples{0};
};

void audioThread(MirelithProcessor& p, const std::atomic<bool>& running, AudioTally& tally)
{
    juce::AudioBuffer<float> buffer(2, 4096);
    juce::MidiBuffer midi;
    midi.ensureSize(256);
    std::mt19937 rng(5);
    long clock = 0;
    while (running.load())
    {
        const int n = 1 + (int) (rng() % 3000);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample(ch, i, 0.4f * (float) std::sin(0.031 * (double) (clock + i)));
        clock += n;
        // Now and then a footswitch: MIDI switching runs inside processBlock.
        const bool withMidi = rng() % 8 == 0;
        if (withMidi)
            midi.addEvent(juce::MidiMessage::controllerEvent(1, 80, (int) (rng() % 128)), 0);
        const bool processing =
            p.parameterValue(mire::row::power) > 0.5f && p.parameterValue(mire::row::tuner) <= 0.5f;

        juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), 2, 0, n);
        stress::RealtimeWatch watch;
        p.processBlock(view, midi);
        const auto cost = watch.stop();

        if (withMidi)
            ++tally.midiBlocks;
        tally.allocations += (long) cost.allocations;
        tally.locks += cost.locks;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const float y = view.getSample(ch, i);
                if (!std::isfinite(y) || (processing && std::abs(y) > 0.99f))
                    ++tally.badSamples;
            }
        ++tally.blocks;
        tally.samples += n;
    }
}

void automationThread(MirelithProcessor& p, const std::atomic<bool>& running, std::atomic<long>& writes)
{
    std::mt19937 rng(6);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    while (running.load())
    {
        const int r = (int) (rng() % (unsigned) mire::numParameters);
        if (r == mire::row::power || r == mire::row::tuner || r == mire::row::master)
            continue; // the message thread owns these, as the rack's keys would
        auto* param = p.parameterObjects[(size_t) r];
        param->beginChangeGesture();
        param->setValueNotifyingHost(u(rng));
        param->endChangeGesture();
        ++writes;
        std::this_thread::sleep_for(std::chrono::microseconds(150));
    }
}

TEST(StressThreads, EditorAudioAndAutomationRunTogether)
{
    MirelithProcessor p;
    p.change(mire::row::master, -6.0f, false);
    p.prepareToPlay(44100, 256); // through the resampler, the busier path
    std::unique_ptr<juce::AudioProcessorEditor> editor(p.createEditor());
    auto* mirelith = dynamic_cast<MirelithEditor*>(editor.get());
    ASSERT_NE(mirelith, nullptr);
    ASSERT_NE(mirelith->panel, nullptr);

    std::atomic<bool> running{true};
    AudioTally audio;
    std::atomic<long> writes{0};
    std::thread audioWorker(audioThread, std::ref(p), std::cref(running), std::ref(audio));
    std::thread automationWorker(automationThread, std::ref(p), std::cref(running), std::ref(writes));

    std::mt19937 rng(7);
    long ticks = 0, paints = 0, presets = 0, restores = 0, tunerReads = 0;
    // A few seconds and enough of everything; a sanitizer build may need longer for the same work.
    const auto start = Clock::now();
    const auto enough = [&] {
        const auto elapsed = Clock::now() - start;
        return (elapsed > std::chrono::seconds(3) && ticks >= 40 && audio.blocks >= 200) ||
               elapsed > std::chrono::seconds(120);
    };
    while (!enough())
    {
        // Framework timers (the panel's own 24 Hz timer among them) and attachment updates.
        while (juce::dispatchNextMessageOnSystemQueue(true))
        {
        }
        mirelith->panel->timerCallback();
        ++ticks;
        if (ticks % 2 == 0)
        {
            const auto image = editor->createComponentSnapshot(editor->getLocalBounds());
            ++paints;
        }
        if (ticks % 7 == 0)
        {
            p.setCurrentProgram((int) (rng() % 6));
            ++presets;
        }
        if (ticks % 11 == 0)
        {
            juce::MemoryBlock state;
            p.getStateInformation(state);
            p.setStateInformation(state.getData(), (int) state.getSize());
            ++restores;
        }
        if (ticks % 13 == 0)
            p.change(mire::row::tuner, p.parameterValue(mire::row::tuner) > 0.5f ? 0.0f : 1.0f, true);
        if (ticks % 29 == 0)
            p.change(mire::row::power, rng() % 5 == 0 ? 0.0f : 1.0f, true);
        if (p.parameterValue(mire::row::tuner) > 0.5f)
        {
            const float hz = p.analyseTuner();
            EXPECT_TRUE(std::isfinite(hz));
            ++tunerReads;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }

    running = false;
    audioWorker.join();
    automationWorker.join();
    p.editorBeingDeleted(editor.get());
    editor.reset();

    std::cout << "[ stress   ] " << audio.blocks << " blocks (" << audio.samples << " samples, " << audio.midiBlocks
              << " with MIDI), " << writes << " automation writes, " << ticks << " timer ticks, " << paints
              << " paints, " << presets << " preset loads, " << restores << " state restores, " << tunerReads
              << " tuner analyses; " << audio.allocations << " allocations and " << audio.locks
              << " locks on the audio thread" << std::endl;
    EXPECT_GE(audio.blocks, 200);
    EXPECT_GE(paints, 20);
    EXPECT_EQ(audio.allocations, 0);
    EXPECT_EQ(audio.locks, 0);
    EXPECT_EQ(audio.badSamples, 0);
}
} // namespace
