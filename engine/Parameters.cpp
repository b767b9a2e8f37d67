/*
 * Describes each parameter by a row in one table and derives defaults, control skew and text
 * conversion from that row. The row number ties everything together: it indexes the specs, the
 * preset values and the row constants used in the switches. The kind stored in a row decides how
 * its value is written as text and which units are accepted when text is read back. Reading is
 * done in two stages, a strict parser that can refuse and a lenient one that falls back to the
 * leading number.
 */
#include "engine/Parameters.h"

#include <cmath>
#include <cstdlib>

namespace mire
{
// Each row holds id, label, kind, minimum and maximum. The order matters: preset values are listed
// in the same order, so in the first preset the eleventh and twelfth values, -58 and 65, belong to
// gateth and release. Presets stop after space; the rows from input on are not part of them.
// Inserting or moving a row before that point means changing every preset as well.
const std::array<Spec, numParameters> specs{{
    {"channel", "Channel", ampChannel, 0, 1},
    {"ch1vol", "High Gain Level", levelDb, -24, 12},
    {"ch2vol", "Modern Metal Level", levelDb, -24, 12},
    {"gain", "Gain", levelDb, -12, 12},
    {"bass", "Bass", levelDb, -12, 12},
    {"mid", "Mid", levelDb, -12, 12},
    {"treble", "Treble", levelDb, -12, 12},
    {"presence", "Presence", levelDb, -12, 12},
    {"resonance", "Depth", levelDb, -12, 12},
    {"gateon", "Gate", toggle, 0, 1},
    {"gateth", "Threshold", levelDb, -90, -20},
    {"release", "Release", timeMs, 10, 240},
    {"boost", "Boost", toggle, 0, 1},
    {"pregain", "Drive", levelDb, 0, 18},
    {"prebass", "Low Shelf", levelDb, -15, 3},
    {"premid", "Focus", levelDb, -6, 9},
    {"bright", "Bite", levelDb, -6, 9},
    {"cab", "Cabinet", cabinet, 0, 3},
    {"irlevel", "Cab Blend", fraction, 0, 1},
    {"lowcut", "Low Cut", frequencyHz, 20, 220},
    {"highcut", "High Cut", frequencyHz, 3500, 20000},
    {"eq", "Graphic EQ", toggle, 0, 1},
    {"geq0", "60 Hz", levelDb, -12, 12},
    {"geq1", "120 Hz", levelDb, -12, 12},
    {"geq2", "250 Hz", levelDb, -12, 12},
    {"geq3", "500 Hz", levelDb, -12, 12},
    {"geq4", "1 kHz", levelDb, -12, 12},
    {"geq5", "2 kHz", levelDb, -12, 12},
    {"geq6", "4 kHz", levelDb, -12, 12},
    {"geq7", "8 kHz", levelDb, -12, 12},
    {"delay", "Delay", toggle, 0, 1},
    {"delayms", "Time", timeMs, 40, 850},
    {"feedback", "Feedback", fraction, 0, 0.75f},
    {"echo", "Delay Mix", fraction, 0, 1},
    {"reverb", "Reverb", toggle, 0, 1},
    {"size", "Room Size", fraction, 0, 1},
    {"space", "Reverb Mix", fraction, 0, 1},
    {"input", "Input", levelDb, -24, 24},
    {"master", "Output", levelDb, -60, 12},
    {"power", "Power", toggle, 0, 1},
    {"midi", "MIDI", toggle, 0, 1},
    {"tuner", "Tuner", toggle, 0, 1},
}};

// Columns of the preset table, one preset per row here.
const std::array<Preset, numPresets> bank{{
    {"Black Mass", "Heavy rhythm",
     {0, -1, 0, 1, 0, 1, 1, 1, 1, 1, -58, 65, 1, 2, -4, 1, 1, 2, 0.52f, 70, 10500, 1, -2, 0, -1, 0, 0, 1, -1,
      -1, 0, 310, 0.25f, 0.13f, 0, 0.42f, 0.08f}},
    {"Grave Bloom", "Slow breakdown",
     {0, -2, -1, 3, 1, -1, 0, 0, 2, 1, -54, 82, 1, 1, -2, 0, 1, 3, 0.72f, 57, 8800, 1, -1, 0, -2, 0, 1, 0, 0,
      -2, 0, 420, 0.28f, 0.12f, 0, 0.55f, 0.09f}},
    {"Ashen Halo", "Sustained lead",
     {0, -2, -1, 2, -1, 2, 1, 0, 0, 1, -66, 142, 1, 3, -3, 2, 0, 1, 0.42f, 86, 9200, 1, -3, -1, 0, 0, 1, 1,
      -1, -2, 1, 365, 0.31f, 0.16f, 1, 0.59f, 0.12f}},
    {"Deadweight", "Tight chugs",
     {1, -1, 0, -2, 1, 0, 1, 0, 1, 1, -50, 34, 1, 4, -7, 2, 1, 2, 0.68f, 71, 10400, 1, -2, 0, -2, 0, 1, 1, 0,
      -1, 0, 270, 0.25f, 0.12f, 0, 0.37f, 0.07f}},
    {"Razor Wire", "Fast picking",
     {1, -2, 0, -3, 0, 1, 1, 1, 0, 1, -52, 41, 1, 3, -6, 2, 1, 1, 0.57f, 84, 9800, 1, -3, 0, -1, 0, 1, 1, -1,
      -2, 0, 210, 0.23f, 0.12f, 0, 0.31f, 0.06f}},
    {"Fault Line", "Low-tuned riff",
     {1, -1, 0, 0, 0, 1, 0, 1, 1, 1, -55, 50, 1, 2, -5, 1, 2, 3, 0.62f, 61, 11100, 1, -1, 0, -2, -1, 0, 1, 1,
      0, 0, 380, 0.28f, 0.15f, 0, 0.52f, 0.08f}},
}};

// Indexed by the cab value. Entry 0 is the setting at which the processor aims all cabinet blends
// at zero; entries 1 to 3 go with cabBlend[0] to cabBlend[2].
const std::array<const char*, 4> cabNames{{"Original", "V30 2x12", "Oversize 4x12", "V30 4x12"}};
const std::array<const char*, 4> micNames{{"As captured", "57 + R121", "57 + M160", "57 + 58"}};

// Preset rows take their default from the first preset, so editing that preset also changes the
// defaults. The processor uses the same values in place of a NaN parameter.
float defaultValue(int r)
{
    if (r >= 0 && r < numPresetRows)
        return bank[0].values[(size_t) r];
    switch (r)
    {
        case row::master: return -3.0f;
        case row::power: return 1.0f;
        default: return 0.0f;
    }
}

// The value meant to sit at the middle of the control. A row listed here has an effect only if
// skewFor() names it too.
float skewCentre(int r)
{
    switch (r)
    {
        case row::release: return 70.0f;
        case row::highcut: return 9000.0f;
        case row::master: return -6.0f;
        default: return 0.0f;
    }
}

// Solves proportion ^ skew = 0.5 for the centre value, so that it lands at half travel. For
// release, 70 lies at 60 / 230 = 0.261 of the range, giving a skew of about 0.516; for master, -6
// lies at 0.75, giving about 2.41. The centre must lie strictly between minimum and maximum, or
// the logarithm gives no usable exponent.
float skewFor(int r)
{
    if (r != row::release && r != row::highcut && r != row::master)
        return 1.0f;
    const auto& s = specs[(size_t) r];
    return std::log(0.5f) / std::log((skewCentre(r) - s.min) / (s.max - s.min));
}

namespace
{
// Round half to even, as the default floating-point rounding mode does.
long roundEven(double v) { return std::lrint(v); }

juce::String oneDecimal(double v)
{
    // Values snapped to a 0.1 grid may land a hair below zero; "-0.0" would read as a fault.
    if (std::abs(v) < 0.05)
        v = 0.0;
    return juce::String(v, 1);
}
} // namespace

// The position in the list is the parameter value, so the order must follow the values. Continuous
// kinds return an empty list.
juce::StringArray valueNames(int r)
{
    switch (specs[(size_t) r].kind)
    {
        case toggle: return {"off", "on"};
        case ampChannel: return {"High Gain", "Modern Metal"};
        case cabinet: return {cabNames[0], cabNames[1], cabNames[2], cabNames[3]};
        default: return {};
    }
}

juce::String valueToText(int r, float value)
{
    switch (specs[(size_t) r].kind)
    {
        case levelDb: return oneDecimal(value) + " dB";
        case frequencyHz:
            // The unit is chosen before rounding, so 999.7 reads "1000 Hz" while 1000 reads "1.0
            // kHz".
            if (value < 1000.0f)
                return juce::String(roundEven(value)) + " Hz";
            return oneDecimal(value / 1000.0) + " kHz";
        case timeMs: return juce::String(roundEven(value)) + " ms";
        // Halves go to the even neighbour: 0.125 is 12.5 percent and reads "12%".
        case fraction: return juce::String(roundEven((double) value * 100.0)) + "%";
        default: return juce::String(value);
    }
}

// Accepts a number followed by nothing or by a unit that fits the row's kind, and returns an empty
// optional for anything else. The result is not limited to the row's range.
std::optional<float> valueFromText(int r, const juce::String& text)
{
    // Must stay a named variable, since end points into its characters until the unit has been
    // copied out.
    const auto utf8 = text.trim().toStdString();
    char* end = nullptr;
    const double number = std::strtod(utf8.c_str(), &end);
    // No digits consumed means there was no number. The finite check refuses "inf", "nan" and
    // numbers too large for a double.
    if (end == utf8.c_str() || !std::isfinite(number))
        return std::nullopt;
    const auto unit = juce::String(end).trim();
    const auto is = [&unit](const char* name) { return unit.equalsIgnoreCase(name); };
    switch (specs[(size_t) r].kind)
    {
        case levelDb:
            if (unit.isEmpty() || is("dB"))
                return (float) number;
            break;
        case frequencyHz:
            if (unit.isEmpty() || is("Hz"))
                return (float) number;
            // "1.2k" and "1.2 kHz" both give 1200.
            if (is("kHz") || is("k"))
                return (float) (number * 1000.0);
            break;
        case timeMs:
            if (unit.isEmpty() || is("ms"))
                return (float) number;
            break;
        case fraction:
            // Typed as the rack shows it, in percent, with the sign or without.
            if (unit.isEmpty() || is("%"))
                return (float) (number * 0.01);
            break;
        default:
            if (unit.isEmpty())
                return (float) number;
            break;
    }
    return std::nullopt;
}

// Unlike valueFromText() this yields a number for any text, 0 if it does not start with one.
float textToValue(int r, const juce::String& text)
{
    if (const auto v = valueFromText(r, text))
        return *v;
    // Whatever else a host passes on from a text box: its leading number, if any.
    const float number = text.getFloatValue();
    switch (specs[(size_t) r].kind)
    {
        // Any k in the text counts as kilo here, so "2 kilohertz", which the strict parser
        // refuses, becomes 2000.
        case frequencyHz: return text.containsIgnoreCase("k") ? number * 1000.0f : number;
        case fraction: return number * 0.01f;
        default: return number;
    }
}

// The id must match exactly, including case. Unknown ids give -1, which callers must check before
// using it as an index.
int findRow(const juce::String& id)
{
    for (int r = 0; r < numParameters; ++r)
        if (id == specs[(size_t) r].id)
            return r;
    return -1;
}
} // namespace mire
