/*
 * Builds a ready-to-run model from parsed JSON, checking each part before it is used. load does
 * the work for top-level and nested models alike: it checks the version, finds the factory for the
 * architecture, lets it parse the configuration, and hands the weights to the result to create the
 * model. Metadata and default-sized buffers are added last. Faults are raised through fail with a
 * prefix saying where they occurred, and a per-thread counter bounds the recursion.
 */
#include "nam/get_dsp.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "nam/config_reader.h"
#include "nam/registry.h"

namespace nam
{
namespace
{
using detail::fail;
using json = nlohmann::json;

struct Version
{
    unsigned long long major = 0, minor = 0, patch = 0;
};

// "MAJOR.MINOR.PATCH", three groups of decimal digits. Groups longer than nine digits are treated
// as unparsable: no real version needs them and they cannot overflow the arithmetic.
bool parseVersion(const std::string& text, Version& v)
{
    unsigned long long parts[3] = {};
    size_t i = 0;
    for (int p = 0; p < 3; ++p)
    {
        size_t digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        {
            if (++digits > 9)
                return false;
            parts[p] = parts[p] * 10 + static_cast<unsigned long long>(text[i] - '0');
            ++i;
        }
        // An empty group is refused, so neither "0..1" nor ".5.0" parses.
        if (digits == 0)
            return false;
        if (p < 2)
        {
            if (i >= text.size() || text[i] != '.')
                return false;
            ++i;
        }
    }
    // The text must end with the third group: "0.5.10" gives 0, 5 and 10, while "0.5.1a" stops at
    // the letter and is refused. The result is assigned only after this test, so v stays unchanged
    // on failure.
    if (i != text.size())
        return false;
    v = {parts[0], parts[1], parts[2]};
    return true;
}

void checkVersion(const json& model, const std::string& where)
{
    const std::string text = detail::stringMember(model, "version", where);
    // Keeps an overlong version string from filling the message; the parsing still uses the full
    // text.
    const std::string shown = text.substr(0, 40);
    Version v;
    if (!parseVersion(text, v))
        fail(where, "unsupported model version '" + shown + "' (expected MAJOR.MINOR.PATCH)");
    // Only major 0 with minor 5 to 7 gets through: 0.4.9, 0.8.0 and 1.0.0 are refused, 0.7.0 loads
    // silently and 0.7.1 loads with a notice on stderr.
    const bool belowEarliest = v.major == 0 && (v.minor < 5);
    if (belowEarliest || v.major > 0 || v.minor > 7)
        fail(where, "unsupported model version " + shown + " (supported: 0.5.0 to 0.7.x)");
    if (v.minor == 7 && v.patch > 0)
        std::fprintf(stderr, "nam: model version %s is newer than 0.7.0; loading it anyway\n", shown.c_str());
}

double readSampleRate(const json& model, const std::string& where)
{
    const json* v = detail::optionalMember(model, "sample_rate");
    if (!v)
        return -1.0;
    const double rate = detail::toNumber(*v, where, "'sample_rate'");
    // An explicit -1 means the same as a missing entry, an unknown rate, and must be let through
    // before the range test refuses it.
    if (rate == -1.0)
        return -1.0;
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(rate > 0.0 && rate <= detail::limits::maxSampleRate))
        fail(where, "'sample_rate' " + v->dump() + " is not a usable rate");
    return rate;
}

// Converts the list in order and names the index of a bad entry. The count is not judged here,
// since only the parsed configuration knows how many weights the architecture needs.
std::vector<float> readWeights(const json& model, const std::string& where)
{
    const json& list = detail::arrayMember(model, "weights", where);
    std::vector<float> weights;
    weights.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i)
    {
        const json& w = list[i];
        if (!w.is_number())
            fail(where, "weights[" + std::to_string(i) + "] must be a number, got " + detail::describe(w));
        weights.push_back(detail::toFloat(w.get<double>(), where, "weights[" + std::to_string(i) + "]"));
    }
    return weights;
}

void applyMetadata(DSP& dsp, const json& model, const std::string& where)
{
    const json* meta = detail::optionalMember(model, "metadata");
    if (!meta)
        return;
    if (!meta->is_object())
        fail(where, "'metadata' must be an object, got " + detail::describe(*meta));
    const std::string at = where.empty() ? "metadata" : where + " metadata";
    // An absent entry leaves its optional unset, so the matching Has method stays false. Unlike
    // the two levels, loudness is not narrowed to float.
    if (const json* v = detail::optionalMember(*meta, "loudness"))
        dsp.SetLoudness(detail::toNumber(*v, at, "'loudness'"));
    if (const json* v = detail::optionalMember(*meta, "input_level_dbu"))
        dsp.SetInputLevel(detail::toFloat(detail::toNumber(*v, at, "'input_level_dbu'"), at, "'input_level_dbu'"));
    if (const json* v = detail::optionalMember(*meta, "output_level_dbu"))
        dsp.SetOutputLevel(detail::toFloat(detail::toNumber(*v, at, "'output_level_dbu'"), at, "'output_level_dbu'"));
}

// One counter per thread, so models loaded in parallel do not add to each other's depth.
thread_local int nesting = 0;

class NestingGuard
{
public:
    explicit NestingGuard(const std::string& where)
    {
        if (++nesting > detail::limits::nesting)
        {
            // A constructor that throws gets no destructor call, so the increment has to be undone
            // here or the thread's later loads would start too deep.
            --nesting;
            fail(where, "models nested more than " + std::to_string(detail::limits::nesting) + " deep");
        }
    }
    ~NestingGuard() { --nesting; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
};

std::unique_ptr<DSP> load(const json& model, const std::string& where)
{
    NestingGuard guard(where);
    if (!model.is_object())
        fail(where, "a model must be a JSON object, got " + detail::describe(model));
    checkVersion(model, where);
    const std::string architecture = detail::stringMember(model, "architecture", where);
    const json& config = detail::member(model, "config", where);
    if (!config.is_object())
        fail(where, "'config' must be an object, got " + detail::describe(config));
    // Checked before the configuration so that a file without weights is reported as such.
    detail::arrayMember(model, "weights", where);
    const ConfigFactory factory = findArchitecture(architecture);
    if (!factory)
        fail(where, "no parser registered for architecture '" + architecture.substr(0, 64) + "'");
    const double rate = readSampleRate(model, where);
    std::unique_ptr<ModelConfig> parsed = factory(config, rate);
    // The factory has already accepted the configuration by now, so its errors are reported before
    // those of individual weights. The weights vector is a temporary that lives only until create
    // returns.
    std::unique_ptr<DSP> dsp = parsed->create(readWeights(model, where), rate);
    if (!dsp)
        fail(where, "architecture '" + architecture + "' built no model");
    applyMetadata(*dsp, model, where);
    // Runs for nested models as well, since they pass through load too. No silence is fed here;
    // that waits for a Reset or an explicit prewarm.
    prepareFresh(*dsp);
    return dsp;
}

} // namespace

// The built-in architectures register themselves when their units are linked; this table, emitted
// with external linkage, references every factory so that any program loading models links them.
const ConfigFactory builtInArchitectures[6] = {&convnet::create_config, &container::create_config,
                                               &linear::create_config,  &lstm::create_config,
                                               &sequential::create_config, &wavenet::create_config};

namespace detail
{
std::unique_ptr<DSP> loadNested(const json& model, const std::string& where) { return load(model, where); }
} // namespace detail

std::unique_ptr<DSP> get_dsp(const json& model, DspLoadOptions options)
{
    std::unique_ptr<DSP> dsp = load(model, "");
    // Set after load because prepareFresh saves and restores the flag. An unset option keeps the
    // model's own default.
    if (options.prewarm.has_value())
        dsp->SetPrewarmOnReset(*options.prewarm);
    return dsp;
}
} // namespace nam
