/*
 * Turns the command line into an Options value or a single message saying what is wrong, and stops
 * at the first error. parse walks the arguments once; --set and --at hand their ID=VALUE part to
 * setting, which finds the parameter's row in mire::specs, has valueFor read the value and checks
 * it against the range. Each helper reports failure through an empty optional, with the text built
 * where the cause is known. Checks that need the whole line, such as the number of files, come
 * after the loop. No file is opened and no parameter is changed here.
 */
#include "tools/render/RenderOptions.h"

#include "engine/Parameters.h"

#include <algorithm>
#include <map>

namespace render
{
namespace
{
// A whole-string number: "3", "-2.5", "1e3"; not "3dB" or "".
std::optional<double> number(const juce::String& text)
{
    const auto s = text.trim();
    if (s.isEmpty())
        return std::nullopt;
    const auto utf8 = s.toStdString();
    char* end = nullptr;
    const double v = std::strtod(utf8.c_str(), &end);
    // Three refusals: nothing was converted ("dB"), something was left over ("3dB" stops at 'd'),
    // or the result is not finite ("inf", "nan", or "1e999", which overflows).
    if (end == utf8.c_str() || *end != '\0' || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Accepts any spelling of a whole value, so "1e3" and "1000.0" both give 1000 while "2.5" gives
// nothing. The limit of 1e9 keeps the cast below within the range of int.
std::optional<int> wholeNumber(const juce::String& text)
{
    const auto v = number(text);
    if (!v || *v != std::floor(*v) || std::abs(*v) > 1e9)
        return std::nullopt;
    return (int) *v;
}

// Built from the table on each call, so a parameter added there appears in the error message
// without a change here.
juce::String validIds()
{
    juce::StringArray ids;
    for (const auto& spec : mire::specs)
        ids.add(spec.id);
    return ids.joinIntoString(", ");
}

// A result holds either options or a message: failures leave the options empty, and successes
// return an empty message.
ParseResult fail(const juce::String& message) { return {std::nullopt, message}; }

// A value in the parameter's own units; also any form the rack shows or a typed entry takes, with
// its unit ("30%", "9 kHz", "310 ms", "-3 dB"), and for the switches and choices the word the
// parameter list shows for it (on/off, a channel's or a cabinet's name), so a line copied from the
// list or the rack works.
std::optional<float> valueFor(int row, const juce::String& text)
{
    // Plain numbers come first and work for every parameter, named choices included. They are not
    // checked against the range here; setting does that.
    if (const auto v = number(text))
        return (float) *v;
    const auto names = mire::valueNames(row);
    if (names.isEmpty())
        return mire::valueFromText(row, text);
    // The position in the list is the value, so the third name stands for 2 and the order of the
    // names must match the parameter's values. Case is ignored: "OFF" and "off" are the same.
    const int named = names.indexOf(text.trim(), true);
    return named >= 0 ? std::optional<float>((float) named) : std::nullopt;
}

// Ends the sentence "... is not a number" with the other forms valueFor would have accepted, so
// the two must change together.
juce::String wordsFor(int row)
{
    const auto names = mire::valueNames(row);
    // The example is the middle of the range as the rack writes it; for a range of 0 to 10 that is
    // the text for 5.
    if (names.isEmpty())
        return " in its own units or as the rack shows it, e.g. "
               + mire::valueToText(row, 0.5f * (mire::specs[(size_t) row].min + mire::specs[(size_t) row].max));
    if (mire::specs[(size_t) row].kind == mire::toggle)
        return " or on/off";
    return juce::String(names.size() > 2 ? " or one of " : " or ") + names.joinIntoString(", ");
}

// "ID=VALUE" as the row and value, or the message saying what is wrong with it. `example` is how
// the option is written, shown when the text has no '='.
std::optional<std::pair<int, float>> setting(const juce::String& text, const juce::String& example, juce::String& error)
{
    if (!text.containsChar('='))
    {
        error = example;
        return std::nullopt;
    }
    // Splits at the first '=', so a later one stays in the value. Spaces around the id are
    // dropped, and "gain = 3" reads as "gain=3".
    const auto id = text.upToFirstOccurrenceOf("=", false, false).trim();
    const auto valueText = text.fromFirstOccurrenceOf("=", false, false);
    const int row = mire::findRow(id);
    if (row < 0)
    {
        error = "unknown parameter '" + id + "'; valid ids: " + validIds();
        return std::nullopt;
    }
    const auto v = valueFor(row, valueText);
    if (!v)
    {
        error = "value '" + valueText + "' for " + id + " is not a number" + wordsFor(row);
        return std::nullopt;
    }
    // Refused rather than clamped: a take rendered with another value than the one asked for
    // would look like a fault of the amp.
    const auto& spec = mire::specs[(size_t) row];
    // Both ends are allowed. The check covers values typed as numbers, with units or by name
    // alike, since all of them arrive here through valueFor.
    if (*v < spec.min || *v > spec.max)
    {
        error = "value " + valueText.trim() + " for " + id + " is out of range: " + juce::String(spec.min) + " to " +
                juce::String(spec.max);
        // Parameters without names also show their limits as the rack writes them, since the bare
        // numbers may not look like the form the user typed.
        if (mire::valueNames(row).isEmpty())
            error << " (" << mire::valueToText(row, spec.min) << " .. " << mire::valueToText(row, spec.max) << ")";
        return std::nullopt;
    }
    return std::make_pair(row, *v);
}
} // namespace

// Left to right, with each option taking its value from the next argument. Anything that is not an
// option is kept as a file name, so files and options may be mixed.
ParseResult parse(const juce::StringArray& args)
{
    Options o;
    juce::StringArray positional;
    // An option that holds one value, given twice, is refused rather than the last one silently
    // winning: the take would be rendered with a setting the user may not have meant.
    std::map<juce::String, juce::String> given;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        // Looks ahead without consuming anything, and only when a value follows; an option at the
        // very end goes on to its own "needs" message. With "--block 64 --block 128" the second
        // one fails, quoting 64 and 128. --set and --at are left out because they may be repeated
        // and check for duplicates themselves.
        if (i + 1 < args.size() && (a == "--preset" || a == "--block" || a == "--channels" || a == "--tail" ||
                                    a == "--load-state" || a == "--save-state"))
        {
            if (const auto earlier = given.find(a); earlier != given.end())
                return fail(a + " is given twice (" + earlier->second + " and " + args[i + 1] + "); give it once");
            given[a] = args[i + 1];
        }
        // Steps i onto the value so the loop does not treat it as an argument again. The next
        // argument is taken whatever it looks like: "--tail --quiet" fails with '--quiet' as a bad
        // number of seconds.
        const auto needValue = [&](juce::String& value) {
            if (i + 1 >= args.size())
                return false;
            value = args[++i];
            return true;
        };
        juce::String value;

        if (a == "--help" || a == "-h")
            o.help = true;
        else if (a == "--quiet" || a == "-q")
            o.quiet = true;
        else if (a == "--list-params")
            o.listParams = true;
        else if (a == "--list-presets")
            o.listPresets = true;
        else if (a == "--preset")
        {
            if (!needValue(value))
                return fail("--preset needs a number from 1 to 6");
            const auto p = wholeNumber(value);
            if (!p || *p < 1 || *p > 6)
                return fail("preset '" + value + "' is out of range: use 1 to 6");
            o.preset = *p;
        }
        else if (a == "--set")
        {
            if (!needValue(value))
                return fail("--set needs ID=VALUE, e.g. --set gain=3");
            juce::String error;
            const auto s = setting(value, "--set needs ID=VALUE, e.g. --set gain=3", error);
            if (!s)
                return fail(error);
            // Compared by row, and refused even when both values are equal. The list is short, so
            // a linear search is enough.
            for (const auto& [row, earlier] : o.settings)
                if (row == s->first)
                    return fail(juce::String(mire::specs[(size_t) row].id) + " is set twice (" + juce::String(earlier) +
                                " and " + juce::String(s->second) + "); set it once");
            o.settings.push_back(*s);
        }
        else if (a == "--at")
        {
            // The || matters: value is filled only when needValue succeeds, so a missing value and
            // one without ':' share this message.
            if (!needValue(value) || !value.containsChar(':'))
                return fail("--at needs SECONDS:ID=VALUE, e.g. --at 2.5:channel=1");
            // Splits at the first ':', so "2.5:channel=1" becomes the time 2.5 and the setting
            // "channel=1". An empty time, as in ":gain=3", is not a number and is refused.
            const auto time = number(value.upToFirstOccurrenceOf(":", false, false));
            if (!time || *time < 0.0)
                return fail("time '" + value.upToFirstOccurrenceOf(":", false, false) + "' for --at is not a number of seconds from 0");
            juce::String error;
            const auto s = setting(value.fromFirstOccurrenceOf(":", false, false),
                                   "--at needs SECONDS:ID=VALUE, e.g. --at 2.5:channel=1", error);
            if (!s)
                return fail(error);
            // Only the same parameter at exactly the same time clashes, as there would be no
            // telling which value should hold. The same parameter at other times, or other
            // parameters at this time, are fine.
            for (const auto& earlier : o.changes)
                if (earlier.row == s->first && earlier.seconds == *time)
                    return fail(juce::String(mire::specs[(size_t) s->first].id) + " is changed twice at " +
                                juce::String(*time) + " s; change it once");
            o.changes.push_back({*time, s->first, s->second});
        }
        else if (a == "--block")
        {
            if (!needValue(value))
                return fail("--block needs a size (1 to 65536) or 'random'");
            // 0 stands for random block sizes. Typed sizes start at 1, so "--block 0" is refused
            // and cannot select it by accident.
            if (value == "random")
                o.block = 0;
            else
            {
                const auto b = wholeNumber(value);
                if (!b || *b < 1 || *b > 65536)
                    return fail("block size '" + value + "' is not a number from 1 to 65536 or 'random'");
                o.block = *b;
            }
        }
        else if (a == "--channels")
        {
            if (!needValue(value))
                return fail("--channels needs 1 or 2");
            const auto c = wholeNumber(value);
            if (!c || (*c != 1 && *c != 2))
                return fail("channels '" + value + "' must be 1 or 2");
            o.channels = *c;
        }
        else if (a == "--tail")
        {
            if (!needValue(value))
                return fail("--tail needs a number of seconds");
            const auto t = number(value);
            // Both ends are allowed, and 0 asks for no extra silence.
            if (!t || *t < 0.0 || *t > 600.0)
                return fail("tail '" + value + "' must be a number of seconds from 0 to 600");
            o.tailSeconds = *t;
        }
        else if (a == "--load-state")
        {
            if (!needValue(value))
                return fail("--load-state needs a file");
            o.loadState = value;
        }
        else if (a == "--save-state")
        {
            if (!needValue(value))
                return fail("--save-state needs a file");
            o.saveState = value;
        }
        else if (a.startsWith("-") && a.length() > 1)
            return fail("unknown option '" + a + "' (see --help)");
        else
            positional.add(a);
    }

    // Returns before the checks below, so these three work without file names. A bad option
    // anywhere on the line is still an error, because the loop has already read all of it.
    if (o.help || o.listParams || o.listPresets)
        return {o, {}};
    // Each sets every parameter; the one that came second would silently undo the other.
    if (o.preset && o.loadState.isNotEmpty())
        return fail("--preset and --load-state both choose every setting; give one (--set changes single ones on "
                    "top of either)");
    if (positional.size() != 2)
        return fail("expected IN.wav OUT.wav (see --help)");
    o.input = positional[0];
    o.output = positional[1];
    // Puts the changes in time order however they were typed. The stable sort keeps those at the
    // same time in the order given: changes at 2, 1 and 2 seconds come out as the second, the
    // first, then the third.
    std::stable_sort(o.changes.begin(), o.changes.end(),
                     [](const Options::Change& a, const Options::Change& b) { return a.seconds < b.seconds; });
    return {o, {}};
}

// Written by hand, so limits such as presets 1-6 and 1 or 2 channels repeat the checks in parse
// and must be changed along with them. Parse errors do not include this text; some only point to
// --help.
juce::String usage()
{
    return "usage: tarnveil-render [options] IN.wav OUT.wav\n"
           "Runs TARNVEIL offline, block by block, exactly as a host would, and lines the output up with\n"
           "the input: the latency it reports (at rates other than 48 kHz) is taken off, as a host does.\n"
           "  --preset N          factory preset 1-6 (default 1; not with --load-state)\n"
           "  --set ID=VALUE      set a parameter in its own units or as the rack shows it (repeatable,\n"
           "                      once per id), e.g. --set gain=3 --set irlevel=30% --set highcut='9 kHz'\n"
           "                      --set delayms='310 ms';\n"
           "                      switches and choices also by name: --set power=off --set cab='V30 2x12'\n"
           "  --at S:ID=VALUE     change a parameter S seconds in, on that very sample (repeatable),\n"
           "                      e.g. --at 2.5:channel=1\n"
           "  --block N|random    host block size (default 512); random picks 1..4096 from a fixed seed\n"
           "  --channels 1|2      output channels (default 2)\n"
           "  --tail SECONDS      render extra silence so delay and reverb ring out\n"
           "  --load-state FILE   restore a saved processor state before rendering (at most 1 MB)\n"
           "  --save-state FILE   write the processor state after rendering\n"
           "  --list-params       list every parameter with its range and default\n"
           "  --list-presets      list the factory presets\n"
           "  --quiet             no progress bar and no summary line\n"
           "IN is read as what it holds (WAV or AIFF, whatever its name). OUT.wav is written as 32-bit float\n"
           "WAV (RF64 past 4 GB); OUT.aif or OUT.aiff as 24-bit AIFF (at most 2 GB; the summary counts the\n"
           "samples clipped to full scale). The amp plays the mean of a stereo input's two channels. An option\n"
           "that holds one value is given once; a state file is neither the input nor the output.\n";
}
} // namespace render
