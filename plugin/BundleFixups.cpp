// Finishes the LV2 bundle after JUCE's helper has written its TTL files (it rewrites them on every
// link, so this runs every time too):
//  1. JUCE 7.0.5 writes the scale points of a choice parameter with normalised values (0, 1/3,
//     2/3, 1) next to the parameter's real range (0 to 3 for the cabinet). A host listing the
//     choices would then offer four entries that select only the first two cabinets. Each scale
//     point gets the value of its step in the parameter's own range instead.
//  2. Its UI description lists ui:noUserResize (a feature) as extension data and opts:interface
//     (extension data) as an optional feature; each is dropped from the list it does not belong
//     to. Hosts ask for both at run time whatever the lists say.
//  3. Copies the extra description (amplifier class, preset property) into the bundle and points
//     the manifest at it.
//
//   tarnveil_lv2_bundle_fixups BUNDLE_DIR EXTRA_TTL PLUGIN_URI

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

bool readFile(const fs::path& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// The number after `key` inside [from, to), or false when the block has none.
bool numberAfter(const std::string& text, const std::string& key, size_t from, size_t to, double& value)
{
    const size_t at = text.find(key, from);
    if (at == std::string::npos || at >= to)
        return false;
    try
    {
        value = std::stod(text.substr(at + key.size(), 32));
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// Replaces `from` by `to` once, when present: the texts are JUCE's own, so another JUCE version
// that writes them differently is left alone.
void replaceOnce(std::string& text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
}

std::string formatValue(double v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", v);
    return buffer;
}

// Rewrites the scale points of every parameter block ("plug:..." up to the next blank line).
// The values are computed from each point's position, so running twice changes nothing.
int fixScalePoints(std::string& ttl)
{
    const std::string valueKey = "rdf:value ";
    int fixed = 0;
    for (size_t start = ttl.find("\nplug:"); start != std::string::npos; start = ttl.find("\nplug:", start + 1))
    {
        size_t end = ttl.find("\n\n", start + 1);
        if (end == std::string::npos)
            end = ttl.size();
        double low = 0.0, high = 0.0;
        if (ttl.find("lv2:scalePoint", start) >= end || !numberAfter(ttl, "lv2:minimum ", start, end, low)
            || !numberAfter(ttl, "lv2:maximum ", start, end, high))
            continue;

        std::vector<size_t> points;
        for (size_t at = ttl.find(valueKey, start); at < end; at = ttl.find(valueKey, at + 1))
            points.push_back(at + valueKey.size());
        if (points.size() < 2)
            continue;

        // Back to front, so earlier positions stay valid while the text changes length.
        for (size_t i = points.size(); i-- > 0;)
        {
            const size_t from = points[i];
            const size_t to = ttl.find_first_of(" ;\n", from);
            const double value = low + (high - low) * static_cast<double>(i) / static_cast<double>(points.size() - 1);
            const std::string replacement = formatValue(value);
            end += replacement.size() - (to - from);
            ttl.replace(from, to - from, replacement);
        }
        ++fixed;
    }
    return fixed;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: %s BUNDLE_DIR EXTRA_TTL PLUGIN_URI\n", argv[0]);
        return 2;
    }
    const fs::path bundle = argv[1], extra = argv[2];
    const std::string uri = argv[3];

    std::string dsp;
    if (!readFile(bundle / "dsp.ttl", dsp))
    {
        std::fprintf(stderr, "no dsp.ttl in %s\n", bundle.c_str());
        return 1;
    }
    const std::string before = dsp;
    fixScalePoints(dsp);
    if (dsp != before && !writeFile(bundle / "dsp.ttl", dsp))
        return 1;

    std::string ui;
    if (!readFile(bundle / "ui.ttl", ui))
    {
        std::fprintf(stderr, "no ui.ttl in %s\n", bundle.c_str());
        return 1;
    }
    const std::string uiBefore = ui;
    replaceOnce(ui, "\t\topts:interface ,\n\t\tui:noUserResize ,\n", "\t\topts:interface ,\n");
    replaceOnce(ui, "lv2:optionalFeature\n\t\tui:resize ,\n\t\topts:interface ,\n", "lv2:optionalFeature\n\t\tui:resize ,\n");
    if (ui != uiBefore && !writeFile(bundle / "ui.ttl", ui))
        return 1;

    std::error_code error;
    fs::copy_file(extra, bundle / extra.filename(), fs::copy_options::overwrite_existing, error);
    if (error)
    {
        std::fprintf(stderr, "cannot copy %s: %s\n", extra.c_str(), error.message().c_str());
        return 1;
    }

    std::string manifest;
    if (!readFile(bundle / "manifest.ttl", manifest))
        return 1;
    const std::string seeAlso = "rdfs:seeAlso <" + extra.filename().string() + ">";
    if (manifest.find(seeAlso) == std::string::npos)
    {
        manifest += "\n<" + uri + ">\n\t" + seeAlso + " .\n";
        if (!writeFile(bundle / "manifest.ttl", manifest))
            return 1;
    }
    return 0;
}
