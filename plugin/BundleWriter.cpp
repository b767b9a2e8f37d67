// Writes the bundle's description from the parameter table and the preset bank, so every port,
// range, default, unit and preset value in the TTL is the one the code serves.
//
//   tarnveil_lv2_bundle OUT_DIR PLUGIN_URI BINARY_NAME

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

// Prefixes hold only within one Turtle document, so each of the four texts starts with this block.
// A prefix newly used below must be added here, or the text will not parse.
const char* prefixes = "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
                       "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
                       "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                       "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                       "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                       "@prefix midi:  <http://lv2plug.in/ns/ext/midi#> .\n"
                       "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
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

// Hosts read the manifest first and follow rdfs:seeAlso from it, so the file names here must be
// the ones main writes. The plug-in and its UI name the same binary.
std::string manifest(const std::string& uri, const std::string& binary)
{
    std::ostringstream t;
    t << prefixes;
    t << "<" << uri << ">\n\ta lv2:Plugin ;\n\tlv2:binary <" << binary << "> ;\n\trdfs:seeAlso <tarnveil.ttl> .\n\n";
    t << "<" << uri << "#ui>\n\ta ui:X11UI ;\n\tui:binary <" << binary << "> ;\n\trdfs:seeAlso <ui.ttl> .\n\n";
    for (int i = 0; i < mire::numPresets; ++i)
        t << "<" << presetUri(uri, i) << ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" << uri
          << "> ;\n\trdfs:seeAlso <presets.ttl> .\n\n";
    return t.str();
}

// Builds one bracketed port without a separator; plugin puts the comma in front. The maximum ends
// without a semicolon, so each optional property below brings its own first and any mix of them
// stays valid Turtle. The three values go through portNumber: a fraction of 0.355 is written as
// 35.5.
std::string controlPort(int row)
{
    const auto& s = mire::specs[(size_t) row];
    std::ostringstream t;
    t << "[\n\t\ta lv2:InputPort , lv2:ControlPort ;\n\t\tlv2:index " << lv2port::forRow(row) << " ;\n\t\tlv2:symbol "
      << quoted(s.id) << " ;\n\t\tlv2:name " << quoted(s.name) << " ;\n\t\tlv2:default "
      << portNumber(row, mire::defaultValue(row)) << " ;\n\t\tlv2:minimum " << portNumber(row, s.min)
      << " ;\n\t\tlv2:maximum " << portNumber(row, s.max);
    if (const char* unit = unitOf(s.kind))
        t << " ;\n\t\tunits:unit " << unit;
    if (s.kind == mire::toggle)
        t << " ;\n\t\tlv2:portProperty lv2:toggled";
    if (row == mire::row::power)
        t << " ;\n\t\tlv2:designation lv2:enabled";
    // These kinds hold a choice by number: the port value is the label's place in valueNames,
    // counted from 0, and toPort passes it through unchanged.
    if (s.kind == mire::ampChannel || s.kind == mire::cabinet)
    {
        t << " ;\n\t\tlv2:portProperty lv2:integer , lv2:enumeration ;\n\t\tlv2:scalePoint ";
        const auto labels = mire::valueNames(row);
        for (int i = 0; i < labels.size(); ++i)
            t << (i > 0 ? " , " : "") << "[\n\t\t\trdfs:label " << quoted(labels[i].toStdString()) << " ;\n\t\t\trdf:value " << i
              << "\n\t\t]";
    }
    t << "\n\t]";
    return t.str();
}

// Hosts connect ports by index, so each block takes its index from lv2port and the order of the
// text is free. urid:map is required because instantiate returns nullptr without it; the block
// length is optional because the instance has a fallback.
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
      << " ;\n\t\tlv2:symbol \"audio_in_1\" ;\n\t\tlv2:name \"Input\"\n\t] , [\n"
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
    // Five ports come before the rows, so every row can start with a comma. Row 0 gets index 5,
    // row 1 index 6, and freewheel the one after the last row.
    for (int row = 0; row < mire::numParameters; ++row)
        t << " , " << controlPort(row);
    t << " , [\n\t\ta lv2:InputPort , lv2:ControlPort ;\n\t\tlv2:index " << lv2port::freeWheeling
      << " ;\n\t\tlv2:symbol \"freewheel\" ;\n\t\tlv2:name \"Freewheel\" ;\n\t\tlv2:designation lv2:freeWheeling ;\n"
      << "\t\tlv2:portProperty lv2:toggled , pprops:notOnGUI ;\n"
      << "\t\tlv2:default 0 ;\n\t\tlv2:minimum 0 ;\n\t\tlv2:maximum 1\n\t]";
    t << " .\n";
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
