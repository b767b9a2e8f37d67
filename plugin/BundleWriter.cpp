// Writes the bundle's description from the parameter table and the preset bank, so every port,
// range, default, unit and preset value in the TTL is the one the code serves.
//
//   tarnveil_lv2_bundle OUT_DIR PLUGIN_URI BINARY_NAME
//
// The plug-in's version comes from the project's (TARNVEIL_VERSION_MAJOR/MINOR/PATCH).

#include "engine/Parameters.h"
#include "plugin/Lv2Ports.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
// The shortest text that reads back as exactly this float.
std::string number(float v)
{
    char text[32];
    // Nine significant digits are enough for any finite float, so the last try needs no check of
    // its own. 12.5 gives 1e+01, then 12, then 12.5, which matches; 100 matches at once as 1e+02.
    for (int digits = 1; digits <= 9; ++digits)
    {
        std::snprintf(text, sizeof text, "%.*g", digits, (double) v);
        if (std::strtof(text, nullptr) == v)
            break;
    }
    return text;
}

// A port value in the port's units for a parameter value.
std::string portNumber(int row, float parameterValue) { return number(lv2port::toPort(row, parameterValue)); }

// Follows what toPort writes: a fraction counts as percent because its port runs 0 to 100. A kind
// with no unit gives nullptr, and controlPort then leaves the units line out.
const char* unitOf(int kind)
{
    switch (kind)
    {
        case mire::levelDb: return "units:db";
        case mire::frequencyHz: return "units:hz";
        case mire::timeMs: return "units:ms";
        case mire::fraction: return "units:pc";
        default: return nullptr;
    }
}

const char* prefixes = "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
                       "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
                       "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                       "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                       "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                       "@prefix midi:  <http://lv2plug.in/ns/ext/midi#> .\n"
                       "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                       "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
                       "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
                       "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                       "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                       "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                       "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                       "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                       "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                       "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
                       "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n\n";

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Numbered from 1: index 0 becomes #preset-1, while the program number stored in that preset stays
// 0. The manifest and presets.ttl must agree on this name for a host to find a listed preset's
// contents.
std::string presetUri(const std::string& uri, int index) { return uri + "#preset-" + std::to_string(index + 1); }

// LV2 versions have a minor and a micro number, and an odd one of either, or a minor of zero,
// marks a development build that hosts may hide. So each project number is doubled: every release
// reads as stable, and a later project version is always a later LV2 version (the minor grows
// with the project's major and minor, which is where ports are added).
constexpr int lv2MinorVersion = 2 * (100 * TARNVEIL_VERSION_MAJOR + TARNVEIL_VERSION_MINOR);
constexpr int lv2MicroVersion = 2 * TARNVEIL_VERSION_PATCH;
static_assert(TARNVEIL_VERSION_MINOR < 100, "the LV2 minor version would no longer grow with the project's");

// The sections of the rack, as port groups: a host's generic view shows each section's controls
// together under its name.
struct Section
{
    const char* symbol;
    const char* name;
};
constexpr Section gate{"gate_section", "Gate"}, boost{"boost_section", "Boost"}, amp{"amp_section", "Amp"},
    cabinet{"cabinet_section", "Cabinet"}, tone{"tone_section", "Tone"}, eq{"eq_section", "Graphic EQ"},
    delay{"delay_section", "Delay"}, reverb{"reverb_section", "Reverb"}, output{"output_section", "Output"};
constexpr Section sections[] = {gate, boost, amp, cabinet, tone, eq, delay, reverb, output};

const Section& sectionOf(int row)
{
    namespace r = mire::row;
    if (row >= r::geq0 && row <= r::geq7)
        return eq;
    switch (row)
    {
        case r::gateon: case r::gateth: case r::release: return gate;
        case r::boost: case r::pregain: case r::prebass: case r::premid: case r::bright: return boost;
        case r::bass: case r::mid: case r::treble: case r::presence: case r::resonance: return tone;
        case r::cab: case r::irlevel: case r::lowcut: case r::highcut: return cabinet;
        case r::eq: return eq;
        case r::delay: case r::delayms: case r::feedback: case r::echo: return delay;
        case r::reverb: case r::size: case r::space: return reverb;
        case r::master: case r::tuner: return output;
        default: return amp; // input, channel and its levels, gain, power, MIDI channel switching
    }
}

std::string groupUri(const std::string& uri, const Section& s) { return uri + "#" + s.symbol; }

std::string manifest(const std::string& uri, const std::string& binary)
{
    std::ostringstream t;
    t << prefixes;
    t << "<" << uri << ">\n\ta lv2:Plugin ;\n\tlv2:binary <" << binary << "> ;\n\tlv2:minorVersion "
      << lv2MinorVersion << " ;\n\tlv2:microVersion " << lv2MicroVersion << " ;\n\trdfs:seeAlso <tarnveil.ttl> .\n\n";
    t << "<" << uri << "#ui>\n\ta ui:X11UI ;\n\tui:binary <" << binary << "> ;\n\trdfs:seeAlso <ui.ttl> .\n\n";
    for (int i = 0; i < mire::numPresets; ++i)
        t << "<" << presetUri(uri, i) << ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" << uri
          << "> ;\n\trdfs:seeAlso <presets.ttl> .\n\n";
    return t.str();
}

std::string controlPort(const std::string& uri, int row)
{
    const auto& s = mire::specs[(size_t) row];
    std::ostringstream t;
    t << "[\n\t\ta lv2:InputPort , lv2:ControlPort ;\n\t\tlv2:index " << lv2port::forRow(row) << " ;\n\t\tlv2:symbol "
      << quoted(s.id) << " ;\n\t\tlv2:name " << quoted(s.name) << " ;\n\t\tlv2:default "
      << portNumber(row, mire::defaultValue(row)) << " ;\n\t\tlv2:minimum " << portNumber(row, s.min)
      << " ;\n\t\tlv2:maximum " << portNumber(row, s.max);
    if (const char* unit = unitOf(s.kind))
        t << " ;\n\t\tunits:unit " << unit;
    // Frequencies and times are heard in ratios: a host's slider and its automation lane then
    // move along the same scale the ear does (both ends are above zero, as the property asks).
    if ((s.kind == mire::frequencyHz || s.kind == mire::timeMs) && s.min > 0.0f)
        t << " ;\n\t\tlv2:portProperty pprops:logarithmic";
    // Ardour (7.3) gives a plug-in's automation lane steps instead of a line only for a toggled
    // port (lv2:toggled); lv2:integer and lv2:enumeration give its control steps and names but
    // leave the lane a line, which would switch the channel half-way between two points. The
    // channel has two values, so it is a toggle too; its names stay as scale points.
    if (s.kind == mire::toggle || s.kind == mire::ampChannel)
        t << " ;\n\t\tlv2:portProperty lv2:toggled";
    if (row == mire::row::power)
        t << " ;\n\t\tlv2:designation lv2:enabled";
    if (s.kind == mire::ampChannel || s.kind == mire::cabinet)
    {
        t << " ;\n\t\tlv2:portProperty lv2:integer , lv2:enumeration ;\n\t\tlv2:scalePoint ";
        const auto labels = mire::valueNames(row);
        for (int i = 0; i < labels.size(); ++i)
            t << (i > 0 ? " , " : "") << "[\n\t\t\trdfs:label " << quoted(labels[i].toStdString()) << " ;\n\t\t\trdf:value " << i
              << "\n\t\t]";
    }
    t << " ;\n\t\tpg:group <" << groupUri(uri, sectionOf(row)) << ">\n\t]";
    return t.str();
}

// A reading the plug-in shows the host. Added after the first release, so a host that does not
// know it may leave it unconnected (the versioning rule for ports added under the same URI).
// `nothing`, where given, names the reading's 0 as a scale point: hosts show a scale point's label
// for its value before any unit's form of it.
std::string readingPort(const std::string& uri, uint32_t index, const char* symbol, const char* name, float minimum,
                        float maximum, const char* unit, bool integer, const Section& section, const char* comment,
                        const char* nothing = nullptr)
{
    std::ostringstream t;
    t << "[\n\t\ta lv2:OutputPort , lv2:ControlPort ;\n\t\tlv2:index " << index << " ;\n\t\tlv2:symbol " << quoted(symbol)
      << " ;\n\t\tlv2:name " << quoted(name) << " ;\n\t\trdfs:comment " << quoted(comment)
      << " ;\n\t\tlv2:portProperty lv2:connectionOptional" << (integer ? " , lv2:integer" : "")
      << " ;\n\t\tlv2:minimum " << number(minimum) << " ;\n\t\tlv2:maximum " << number(maximum)
      << " ;\n\t\tunits:unit " << unit;
    if (nothing != nullptr)
        t << " ;\n\t\tlv2:scalePoint [\n\t\t\trdfs:label " << quoted(nothing) << " ;\n\t\t\trdf:value 0\n\t\t]";
    t << " ;\n\t\tpg:group <" << groupUri(uri, section) << ">\n\t]";
    return t.str();
}

std::string plugin(const std::string& uri)
{
    std::ostringstream t;
    t << prefixes;
    t << "<" << uri << ">\n"
      << "\ta lv2:Plugin , lv2:AmplifierPlugin , doap:Project ;\n"
      << "\tdoap:name \"TARNVEIL\" ;\n"
      << "\trdfs:comment \"Two-channel high-gain guitar amplifier\" ;\n"
      << "\tdoap:maintainer [\n\t\tfoaf:name \"Tarnveil Audio\" ;\n\t\tfoaf:homepage <https://tarnveil.audio> ;\n"
      << "\t\tfoaf:mbox <mailto:support@tarnveil.audio>\n\t] ;\n"
      << "\tlv2:requiredFeature urid:map ;\n"
      << "\tlv2:optionalFeature lv2:hardRTCapable , opts:options ;\n"
      << "\topts:supportedOption bufsz:maxBlockLength ;\n"
      << "\tlv2:extensionData state:interface ;\n"
      << "\tui:ui <" << uri << "#ui> ;\n"
      << "\tlv2:port [\n\t\ta lv2:InputPort , lv2:AudioPort ;\n\t\tlv2:index " << lv2port::audioIn
      << " ;\n\t\tlv2:symbol \"audio_in_1\" ;\n\t\tlv2:name \"Guitar In\"\n\t] , [\n"
      << "\t\ta lv2:OutputPort , lv2:AudioPort ;\n\t\tlv2:index " << lv2port::audioOutLeft
      << " ;\n\t\tlv2:symbol \"audio_out_1\" ;\n\t\tlv2:name \"Output Left\"\n\t] , [\n"
      << "\t\ta lv2:OutputPort , lv2:AudioPort ;\n\t\tlv2:index " << lv2port::audioOutRight
      << " ;\n\t\tlv2:symbol \"audio_out_2\" ;\n\t\tlv2:name \"Output Right\"\n\t] , [\n"
      << "\t\ta lv2:InputPort , atom:AtomPort ;\n\t\tatom:bufferType atom:Sequence ;\n"
      << "\t\tatom:supports midi:MidiEvent ;\n\t\tlv2:designation lv2:control ;\n\t\tlv2:index " << lv2port::midiIn
      << " ;\n\t\tlv2:symbol \"midi_in\" ;\n\t\tlv2:name \"MIDI In\"\n\t] , [\n"
      << "\t\ta lv2:OutputPort , lv2:ControlPort ;\n\t\tlv2:index " << lv2port::latency
      << " ;\n\t\tlv2:symbol \"latency\" ;\n\t\tlv2:name \"Latency\" ;\n\t\tlv2:designation lv2:latency ;\n"
      << "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , pprops:notOnGUI ;\n"
      << "\t\tlv2:minimum 0 ;\n\t\tlv2:maximum 8192 ;\n\t\tunits:unit units:frame\n\t]";
    for (int row = 0; row < mire::numParameters; ++row)
        t << " , " << controlPort(uri, row);
    t << " , [\n\t\ta lv2:InputPort , lv2:ControlPort ;\n\t\tlv2:index " << lv2port::freeWheeling
      << " ;\n\t\tlv2:symbol \"freewheel\" ;\n\t\tlv2:name \"Freewheel\" ;\n\t\tlv2:designation lv2:freeWheeling ;\n"
      << "\t\tlv2:portProperty lv2:toggled , pprops:notOnGUI ;\n"
      << "\t\tlv2:default 0 ;\n\t\tlv2:minimum 0 ;\n\t\tlv2:maximum 1\n\t]";
    // 0 stays what it always was, no pitch (the tuner never hears MIDI note 0, 8 Hz); hosts that
    // write a MIDI note's name for the unit (Ardour: "C-1") show the scale point's "none" instead.
    t << " , " << readingPort(uri, lv2port::tunerNote, "tuner_note", "Tuner Note", 0.0f, 127.0f, "units:midiNote", true, output,
                              "The MIDI note nearest the pitch the tuner hears, 0 (none) while it hears none.", "none");
    t << " , " << readingPort(uri, lv2port::tunerCents, "tuner_cents", "Tuner Cents", -50.0f, 50.0f, "units:cent", false, output,
                              "How far the pitch is from the tuner's note.");
    t << " , " << readingPort(uri, lv2port::inputMeter, "input_level", "Input Peak", lv2port::meterFloorDb, 12.0f,
                              "units:db", false, amp, "The input's peak level, as the rack's input meter shows it.");
    t << " , " << readingPort(uri, lv2port::outputMeter, "output_level", "Output Peak", lv2port::meterFloorDb, 12.0f,
                              "units:db", false, output, "The output's peak level, as the rack's output meter shows it.");
    t << " .\n\n";
    for (const auto& section : sections)
        t << "<" << groupUri(uri, section) << ">\n\ta pg:Group ;\n\tlv2:symbol " << quoted(section.symbol)
          << " ;\n\tlv2:name " << quoted(section.name) << " ;\n\trdfs:label " << quoted(section.name) << " .\n\n";
    return t.str();
}

// The idle interface is required because Ui sends edits, gestures and wanted sizes to the host
// only from idle. Resize and touch are optional, and Ui tests for each before using it.
std::string userInterface(const std::string& uri, const std::string& binary)
{
    std::ostringstream t;
    t << prefixes;
    t << "<" << uri << "#ui>\n"
      << "\ta ui:X11UI ;\n"
      << "\tui:binary <" << binary << "> ;\n"
      << "\tlv2:requiredFeature <http://lv2plug.in/ns/ext/instance-access> , ui:idleInterface ;\n"
      << "\tlv2:optionalFeature ui:parent , ui:resize , ui:touch ;\n"
      << "\tlv2:extensionData ui:idleInterface , ui:resize .\n";
    return t.str();
}

std::string presets(const std::string& uri)
{
    std::ostringstream t;
    t << prefixes;
    t << "<" << uri << "#factory>\n\ta pset:Bank ;\n\trdfs:label \"Factory\" .\n\n";
    // Instance appends the same #program and #state to the plug-in's URI to form its keys, so the
    // spelling must change in both places together.
    t << "<" << uri << "#program>\n\ta rdf:Property ;\n\trdfs:label \"Program\" ;\n"
      << "\trdfs:comment \"Index of the factory preset to load, 0 to 5.\" ;\n\trdfs:range atom:Int .\n\n";
    t << "<" << uri << "#state>\n\ta rdf:Property ;\n\trdfs:label \"Processor state\" ;\n"
      << "\trdfs:range atom:Chunk .\n\n";
    for (int i = 0; i < mire::numPresets; ++i)
    {
        const auto& preset = mire::bank[(size_t) i];
        t << "<" << presetUri(uri, i) << ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" << uri << "> ;\n"
          << "\tpset:bank <" << uri << "#factory> ;\n\trdfs:label " << quoted(preset.name) << " ;\n"
          << "\trdfs:comment " << quoted(preset.description) << " ;\n\tlv2:port ";
        // Ports are named by symbol, which must match the one controlPort writes. Values are in
        // port units: a stored 0.35 is written as 35.
        for (int row = 0; row < mire::numPresetRows; ++row)
            t << (row > 0 ? " , " : "") << "[\n\t\tlv2:symbol " << quoted(mire::specs[(size_t) row].id)
              << " ;\n\t\tpset:value " << portNumber(row, preset.values[(size_t) row]) << "\n\t]";
        // Instance::restore reads this number when the state holds no chunk, and takes it only as
        // a 32-bit atom Int, hence the xsd:int type. It is the bank index from 0.
        t << " ;\n\tstate:state [\n\t\t<" << uri << "#program> \"" << i << "\"^^xsd:int\n\t] .\n\n";
    }
    return t.str();
}

bool write(const std::string& path, const std::string& text)
{
    // Binary mode keeps the line ends as they are on every platform. A failed open leaves the
    // stream failed, so the test after the insertion catches it too.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: %s OUT_DIR PLUGIN_URI BINARY_NAME\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1], uri = argv[2], binary = argv[3];
    // The first failure stops the chain and leaves the files already written in place. OUT_DIR
    // must exist, as opening a file does not create it. PLUGIN_URI must equal the URI compiled
    // into the module, or a host cannot match the description to the descriptor.
    const bool ok = write(dir + "/manifest.ttl", manifest(uri, binary)) && write(dir + "/tarnveil.ttl", plugin(uri))
                    && write(dir + "/ui.ttl", userInterface(uri, binary)) && write(dir + "/presets.ttl", presets(uri));
    return ok ? 0 : 1;
}
