// Broken and hostile model files: each is refused with std::runtime_error whose message names the
// fault, before any unbounded allocation (sizes are range-checked, the weight count is compared
// with what the configuration needs before a weight is read).

#include "NamTestSupport.h"

#include <functional>
#include <stdexcept>

namespace
{
using json = nlohmann::json;

// The valid WaveNet document that most rows below damage; it also carries a sample rate and a
// loudness so those rows have something to break. The weight count follows from the config: with 2
// channels and 3 taps, one layer's convolution alone takes 2 * 2 * 3 = 12 weights. Changing
// channels, kernel size, dilations or head bias changes the total, and the 72, 71 and 73 expected
// in cases() must then change with it.
json wavenet()
{
    // nlohmann/json reads a braced list made up of pairs that start with a string as an object,
    // and other braced lists as arrays. So this value is an object, while {1, 2, 4} inside it is
    // an array. Its three entries give the array three layers, which is the count the length
    // mismatch rows compare with.
    const json array = {{"input_size", 1}, {"condition_size", 1}, {"head_size", 1}, {"channels", 2},
                        {"kernel_size", 3}, {"dilations", {1, 2, 4}}, {"activation", "Tanh"},
                        {"gated", false}, {"head_bias", true}};
    // rechannel 2 + 3 layers * (12 + 2 + 2 + 4 + 2) + head 2 + bias 1 + scale 1
    return {{"version", "0.5.4"},
            {"architecture", "WaveNet"},
            {"config", {{"layers", {array}}, {"head_scale", 0.02}}},
            {"weights", namtest::randomWeights(72, 0.3, 3)},
            {"sample_rate", 48000},
            {"metadata", {{"loudness", -20.0}}}};
}

// Frames a config with a version and the given number of weights. The caller works out that number
// from the config, since a wrong one would make the base document itself fail to load. No
// sample_rate or metadata is set, so a row that needs one adds it, as ContainerRateMismatch does.
json model(const char* architecture, json config, size_t weights)
{
    return {{"version", "0.5.4"}, {"architecture", architecture}, {"config", config},
            {"weights", namtest::randomWeights(weights, 0.3, 5)}};
}

// With 1 input and 2 hidden cells, four gates take 4 * 2 * (1 + 2) = 24 weights and 4 * 2 = 8
// biases; the remaining 4 + 2 + 1 bring the total to the 39 that LSTMWeightCount expects.
json lstm() { return model("LSTM", {{"input_size", 1}, {"hidden_size", 2}, {"num_layers", 1}}, 24 + 8 + 4 + 2 + 1); }
// Four taps and one bias make the 5 weights that LinearWeightCount expects.
json linear() { return model("Linear", {{"receptive_field", 4}, {"bias", true}}, 5); }
json convnet()
{
    // The first layer goes from 1 channel to 2 and the second from 2 to 2, which is why 4 weights
    // become 8; each layer adds 2 biases. With the closing 2 + 1 the sum is 6 + 10 + 3 = 19, the
    // number ConvNetWeightCount expects.
    return model("ConvNet", {{"channels", 2}, {"dilations", {1, 2}}, {"batchnorm", false}, {"activation", "ReLU"}},
                 (4 + 2) + (8 + 2) + 2 + 1);
}
// The container's own weight array stays empty because each submodel is a complete document with
// its own version, config and weights. The caller passes an array of objects, normally with
// 'max_value' and 'model'.
json container(json submodels)
{
    return {{"version", "0.7.0"}, {"architecture", "SlimmableContainer"}, {"config", {{"submodels", submodels}}},
            {"weights", json::array()}};
}

// Returns a reference into m, so an assignment through it edits the document in place; it is valid
// only while m lives and its 'layers' array is not replaced. The non-const operator[] inserts a
// key that is absent, so a mistyped key in a row adds a new field instead of failing.
json& layer(json& m) { return m["config"]["layers"][0]; }

// One row of the table: how to build a faulty document and how its refusal must read.
struct Broken
{
    // Ends up in the googletest name, so it must be unique in the table and use only letters,
    // digits and underscores.
    const char* name;
    // A function rather than a finished document, so the JSON is built when its test runs and
    // copying a row does not copy a model.
    std::function<json()> make;
    const char* message; // a part of the error message
};

// Takes the document by value, so f changes a private copy and the result can be used as an
// expression, also nested inside a container's submodel list.
json edit(json m, const std::function<void(json&)>& f)
{
    f(m);
    return m;
}

// The function-local static is built on the first call, so the list is ready whenever googletest
// asks for the parameters. Rows that change sizes leave the weights alone: AbsurdChannels still
// has 72 of them, yet it expects the range message. That pins the order in which the loader
// checks, config first and weight count after it.
const std::vector<Broken>& cases()
{
    // Some rows need values that are each in range but too large together. ReceptiveFieldTooLong
    // uses 1024 taps and dilations of 65536, so three layers reach back 3 * 1023 * 65536 =
    // 201129984 samples. HistoriesTooLarge has one layer with 2 taps that reaches back only 65536
    // samples, but 128 channels turn that into 8388608 values. WeightBeyondFloat uses 1e39, which
    // fits a double but exceeds the largest float, about 3.4e38. VersionHuge has a 20-digit part
    // that overflows a 64-bit integer.
    static const std::vector<Broken> list = {
        {"NotAnObject", [] { return json::array({1, 2}); }, "a model must be a JSON object"},
        {"MissingVersion", [] { return edit(wavenet(), [](json& m) { m.erase("version"); }); }, "missing key 'version'"},
        {"VersionNotString", [] { return edit(wavenet(), [](json& m) { m["version"] = 5; }); }, "'version' must be a string"},
        {"VersionTooOld", [] { return edit(wavenet(), [](json& m) { m["version"] = "0.4.9"; }); }, "unsupported model version 0.4.9"},
        {"VersionMajor", [] { return edit(wavenet(), [](json& m) { m["version"] = "1.0.0"; }); }, "unsupported model version 1.0.0"},
        {"VersionMinor", [] { return edit(wavenet(), [](json& m) { m["version"] = "0.8.0"; }); }, "unsupported model version 0.8.0"},
        {"VersionTwoParts", [] { return edit(wavenet(), [](json& m) { m["version"] = "0.5"; }); }, "unsupported model version '0.5'"},
        {"VersionSuffix", [] { return edit(wavenet(), [](json& m) { m["version"] = "0.5.0-rc1"; }); }, "unsupported model version '0.5.0-rc1'"},
        {"VersionHuge", [] { return edit(wavenet(), [](json& m) { m["version"] = "0.99999999999999999999.0"; }); }, "unsupported model version"},
        {"MissingArchitecture", [] { return edit(wavenet(), [](json& m) { m.erase("architecture"); }); }, "missing key 'architecture'"},
        {"UnknownArchitecture", [] { return edit(wavenet(), [](json& m) { m["architecture"] = "Transformer"; }); }, "no parser registered for architecture 'Transformer'"},
        {"MissingConfig", [] { return edit(wavenet(), [](json& m) { m.erase("config"); }); }, "missing key 'config'"},
        {"ConfigNotObject", [] { return edit(wavenet(), [](json& m) { m["config"] = json::array(); }); }, "'config' must be an object"},
        {"MissingWeights", [] { return edit(wavenet(), [](json& m) { m.erase("weights"); }); }, "missing key 'weights'"},
        {"WeightsNotArray", [] { return edit(wavenet(), [](json& m) { m["weights"] = 3; }); }, "'weights' must be an array"},
        {"WeightNotNumber", [] { return edit(wavenet(), [](json& m) { m["weights"][3] = "x"; }); }, "weights[3] must be a number"},
        {"WeightBeyondFloat", [] { return edit(wavenet(), [](json& m) { m["weights"][0] = 1e39; }); }, "outside the float range"},
        {"TooFewWeights", [] { return edit(wavenet(), [](json& m) { m["weights"].erase(0); }); }, "weight count mismatch: expected 72, found 71"},
        {"TooManyWeights", [] { return edit(wavenet(), [](json& m) { m["weights"].push_back(0.0); }); }, "weight count mismatch: expected 72, found 73"},
        {"ZeroChannels", [] { return edit(wavenet(), [](json& m) { layer(m)["channels"] = 0; }); }, "'channels' must be an integer from 1 to 256, got 0"},
        {"NegativeChannels", [] { return edit(wavenet(), [](json& m) { layer(m)["channels"] = -3; }); }, "'channels' must be an integer from 1 to 256, got -3"},
        {"AbsurdChannels", [] { return edit(wavenet(), [](json& m) { layer(m)["channels"] = 1000000000; }); }, "got 1000000000"},
        {"HugeFloatChannels", [] { return edit(wavenet(), [](json& m) { layer(m)["channels"] = 1e300; }); }, "'channels' must be an integer"},
        {"FractionalChannels", [] { return edit(wavenet(), [](json& m) { layer(m)["channels"] = 2.5; }); }, "got 2.5"},
        {"ChannelsString", [] { return edit(wavenet(), [](json& m) { layer(m)["channels"] = "2"; }); }, "'channels' must be an integer from 1 to 256, got a string"},
        {"MissingChannels", [] { return edit(wavenet(), [](json& m) { layer(m).erase("channels"); }); }, "layers[0]: missing key 'channels'"},
        {"NoDilations", [] { return edit(wavenet(), [](json& m) { layer(m)["dilations"] = json::array(); }); }, "'dilations' must list 1 to 256 layers"},
        {"ZeroDilation", [] { return edit(wavenet(), [](json& m) { layer(m)["dilations"][1] = 0; }); }, "dilations[1] must be an integer from 1 to 65536"},
        {"AbsurdDilation", [] { return edit(wavenet(), [](json& m) { layer(m)["dilations"][1] = 1 << 30; }); }, "dilations[1] must be an integer"},
        {"ZeroKernel", [] { return edit(wavenet(), [](json& m) { layer(m)["kernel_size"] = 0; }); }, "'kernel_size' must be an integer from 1 to 1024"},
        {"BothKernelSpellings", [] { return edit(wavenet(), [](json& m) { layer(m)["kernel_sizes"] = {3, 3, 3}; }); }, "both 'kernel_size' and 'kernel_sizes'"},
        {"KernelSizesLength", [] { return edit(wavenet(), [](json& m) { layer(m).erase("kernel_size"); layer(m)["kernel_sizes"] = {3, 3}; }); }, "'kernel_sizes' has 2 entries for 3 layers"},
        {"ReceptiveFieldTooLong", [] { return edit(wavenet(), [](json& m) { layer(m)["kernel_size"] = 1024; layer(m)["dilations"] = {65536, 65536, 65536}; }); }, "receptive field of"},
        {"HistoriesTooLarge", [] { return edit(wavenet(), [](json& m) { layer(m)["channels"] = 128; layer(m)["kernel_size"] = 2; layer(m)["dilations"] = {65536}; }); }, "histories would need"},
        {"NoLayerArrays", [] { return edit(wavenet(), [](json& m) { m["config"]["layers"] = json::array(); }); }, "'layers' must hold 1 to 16 layer arrays"},
        {"MissingHeadScale", [] { return edit(wavenet(), [](json& m) { m["config"].erase("head_scale"); }); }, "missing key 'head_scale'"},
        {"UnknownActivation", [] { return edit(wavenet(), [](json& m) { layer(m)["activation"] = "Swish"; }); }, "unknown activation 'Swish'"},
        {"ActivationListLength", [] { return edit(wavenet(), [](json& m) { layer(m)["activation"] = {"Tanh", "ReLU"}; }); }, "'activation' has 2 entries for 3 layers"},
        {"ActivationObjectWithoutType", [] { return edit(wavenet(), [](json& m) { layer(m)["activation"] = {{"negative_slope", 0.1}}; }); }, "missing key 'type'"},
        {"PReLUSlopesMismatch", [] { return edit(wavenet(), [](json& m) { layer(m)["activation"] = {{"type", "PReLU"}, {"negative_slopes", {0.1, 0.2, 0.3}}}; }); }, "PReLU has 3 slopes for 2 channels"},
        {"GatedLegacy", [] { return edit(wavenet(), [](json& m) { layer(m)["gated"] = true; }); }, "gated layers are not supported"},
        {"GatingModeGated", [] { return edit(wavenet(), [](json& m) { layer(m)["gating_mode"] = "gated"; }); }, "gating mode 'gated' is not supported"},
        {"GatingModeBlended", [] { return edit(wavenet(), [](json& m) { layer(m)["gating_mode"] = {"none", "blended", "none"}; }); }, "gating mode 'blended' is not supported"},
        {"GatingModeUnknown", [] { return edit(wavenet(), [](json& m) { layer(m)["gating_mode"] = "sometimes"; }); }, "unknown gating mode 'sometimes'"},
        {"FiLMActive", [] { return edit(wavenet(), [](json& m) { layer(m)["conv_pre_film"] = {{"active", true}, {"shift", true}, {"groups", 1}}; }); }, "FiLM 'conv_pre_film' is not supported"},
        {"FiLMWithoutActiveKey", [] { return edit(wavenet(), [](json& m) { layer(m)["activation_post_film"] = {{"shift", false}}; }); }, "FiLM 'activation_post_film' is not supported"},
        {"FiLMWrongType", [] { return edit(wavenet(), [](json& m) { layer(m)["head1x1_post_film"] = 3; }); }, "'head1x1_post_film' must be an object or a boolean"},
        {"GroupsInput", [] { return edit(wavenet(), [](json& m) { layer(m)["groups_input"] = 2; }); }, "'groups_input' other than 1"},
        {"GroupsMixin", [] { return edit(wavenet(), [](json& m) { layer(m)["groups_input_mixin"] = 2; }); }, "'groups_input_mixin' other than 1"},
        {"GroupsLayer1x1", [] { return edit(wavenet(), [](json& m) { layer(m)["layer1x1"] = {{"active", true}, {"groups", 2}}; }); }, "layer1x1: 'groups' other than 1"},
        {"Layer1x1WithoutActive", [] { return edit(wavenet(), [](json& m) { layer(m)["layer1x1"] = {{"groups", 1}}; }); }, "layer1x1: missing key 'active'"},
        {"ConditionModel", [] { return edit(wavenet(), [](json& m) { m["config"]["condition_dsp"] = lstm(); }); }, "'condition_dsp' (a condition model) is not supported"},
        {"PostStackHead", [] { return edit(wavenet(), [](json& m) { m["config"]["head"] = {{"channels", 2}}; }); }, "post-stack 'head' is not supported"},
        {"TwoInputChannels", [] { return edit(wavenet(), [](json& m) { m["config"]["in_channels"] = 2; }); }, "'in_channels' 2 is not supported"},
        {"ConditionSize", [] { return edit(wavenet(), [](json& m) { layer(m)["condition_size"] = 2; }); }, "'condition_size' 2 is not supported"},
        {"InputSize", [] { return edit(wavenet(), [](json& m) { layer(m)["input_size"] = 2; }); }, "'input_size' 2 does not match"},
        {"SlimmableArray", [] { return edit(wavenet(), [](json& m) { layer(m)["slimmable"] = {{"method", "slice_channels_uniform"}}; }); }, "slimmable layer arrays are not supported"},
        {"LoudnessString", [] { return edit(wavenet(), [](json& m) { m["metadata"]["loudness"] = "loud"; }); }, "'loudness' must be a number"},
        {"MetadataArray", [] { return edit(wavenet(), [](json& m) { m["metadata"] = json::array(); }); }, "'metadata' must be an object"},
        {"SampleRateZero", [] { return edit(wavenet(), [](json& m) { m["sample_rate"] = 0; }); }, "'sample_rate' 0 is not a usable rate"},
        {"SampleRateString", [] { return edit(wavenet(), [](json& m) { m["sample_rate"] = "48k"; }); }, "'sample_rate' must be a number"},
        {"LSTMZeroHidden", [] { return edit(lstm(), [](json& m) { m["config"]["hidden_size"] = 0; }); }, "'hidden_size' must be an integer from 1 to 512"},
        {"LSTMAbsurdLayers", [] { return edit(lstm(), [](json& m) { m["config"]["num_layers"] = 100000; }); }, "'num_layers' must be an integer from 1 to 32"},
        {"LSTMMissingLayers", [] { return edit(lstm(), [](json& m) { m["config"].erase("num_layers"); }); }, "LSTM: missing key 'num_layers'"},
        {"LSTMWeightCount", [] { return edit(lstm(), [](json& m) { m["weights"].erase(0); }); }, "LSTM: weight count mismatch: expected 39, found 38"},
        {"LinearZeroTaps", [] { return edit(linear(), [](json& m) { m["config"]["receptive_field"] = 0; }); }, "'receptive_field' must be an integer"},
        {"LinearBiasMissing", [] { return edit(linear(), [](json& m) { m["config"].erase("bias"); }); }, "Linear: missing key 'bias'"},
        {"LinearImplementation", [] { return edit(linear(), [](json& m) { m["config"]["implementation"] = "gpu"; }); }, "unknown implementation 'gpu'"},
        {"LinearWeightCount", [] { return edit(linear(), [](json& m) { m["weights"].push_back(1.0); }); }, "Linear: weight count mismatch: expected 5, found 6"},
        {"ConvNetGroups", [] { return edit(convnet(), [](json& m) { m["config"]["groups"] = 2; }); }, "ConvNet: 'groups' other than 1"},
        {"ConvNetBatchnormType", [] { return edit(convnet(), [](json& m) { m["config"]["batchnorm"] = "no"; }); }, "'batchnorm' must be true or false"},
        {"ConvNetDilationString", [] { return edit(convnet(), [](json& m) { m["config"]["dilations"][0] = "one"; }); }, "dilations[0] must be an integer"},
        {"ConvNetWeightCount", [] { return edit(convnet(), [](json& m) { m["weights"].erase(0); }); }, "ConvNet: weight count mismatch: expected 19, found 18"},
        {"ContainerEmpty", [] { return container(json::array()); }, "'submodels' must hold 1 to 64 entries"},
        {"ContainerNotIncreasing", [] { return container({{{"max_value", 0.5}, {"model", lstm()}}, {{"max_value", 0.5}, {"model", linear()}}}); }, "'max_value' values must be strictly increasing"},
        {"ContainerLastBelowOne", [] { return container({{{"max_value", 0.9}, {"model", lstm()}}}); }, "the last 'max_value' must be at least 1.0"},
        {"ContainerMissingModel", [] { return container({{{"max_value", 1.0}}}); }, "submodels[0]: missing key 'model'"},
        {"ContainerBrokenSubmodel", [] { return container({{{"max_value", 1.0}, {"model", edit(lstm(), [](json& m) { m["version"] = "0.1.0"; })}}}); }, "SlimmableContainer submodels[0]: unsupported model version 0.1.0"},
        {"ContainerRateMismatch", [] { return edit(container({{{"max_value", 1.0}, {"model", edit(lstm(), [](json& m) { m["sample_rate"] = 44100; })}}}), [](json& m) { m["sample_rate"] = 48000; }); }, "differs from the container's"},
        {"ContainerTwoOutputs", [] { return container({{{"max_value", 1.0}, {"model", edit(linear(), [](json& m) { m["config"]["out_channels"] = 2; })}}}); }, "one input and one output channel"},
        {"SequentialEmpty", [] { return model("Sequential", {{"models", json::array()}}, 0); }, "'models' must hold 1 to 64 models"},
        {"SequentialChannels", [] { return model("Sequential", {{"models", {edit(linear(), [](json& m) { m["config"]["out_channels"] = 2; }), lstm()}}}, 0); }, "takes 1 input channel(s) but the previous model gives 2"},
        {"NestedTooDeep", [] {
             // Starts from a loadable LSTM so that depth is the only fault in the document.
             json m = lstm();
             // Twelve wraps go well past the limit of 8 named in the message. Each level has a
             // single submodel with 'max_value' 1.0, which satisfies the container rules, so no
             // other check can refuse it first.
             for (int i = 0; i < 12; ++i)
                 m = container({{{"max_value", 1.0}, {"model", m}}});
             return m;
         }, "nested more than 8 deep"},
    };
    return list;
}

// googletest finds this overload through the namespace of Broken; without it a failing parameter
// would be printed as raw bytes.
void PrintTo(const Broken& b, std::ostream* os) { *os << b.name; }

class Rejection : public ::testing::TestWithParam<Broken>
{
};

// Builds the row's document, loads it and compares the error text. Both the exception type and the
// wording count, so rewording a loader message means updating its row.
TEST_P(Rejection, ThrowsRuntimeErrorNamingTheFault)
{
    // Built outside the try block, so an error thrown while making the document is not mistaken
    // for the loader's refusal.
    const json broken = GetParam().make();
    try
    {
        // nlohmann/json's own exceptions derive from std::exception and not from
        // std::runtime_error. If the loader let one escape, the handler below would not catch it
        // and googletest would report the test as failed.
        auto m = nam::get_dsp(broken);
        // Reached only when nothing was thrown; FAIL also returns from the test body.
        FAIL() << "loaded without error";
    }
    catch (const std::runtime_error& e)
    {
        // A substring search, so the loader may put context such as 'layers[0]: ' before the
        // expected part or add details after it.
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << "message: " << e.what();
    }
}

// The generator uses the row name in place of an index, so one case can be selected with a test
// filter, for example BrokenFiles/Rejection.ThrowsRuntimeErrorNamingTheFault/ZeroChannels.
INSTANTIATE_TEST_SUITE_P(BrokenFiles, Rejection, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Broken>& p) { return std::string(p.param.name); });

// The counterpart of the table: if a base document were refused by itself, the rows made from it
// could fail for a reason other than their edit. A change to a base or to its weight count shows
// up here first.
TEST(Rejection, TheUnbrokenBasesLoad)
{
    // The container base holds one LSTM with 'max_value' 1.0, the smallest value that the last
    // entry may have.
    for (const json& m : {wavenet(), lstm(), linear(), convnet(), container({{{"max_value", 1.0}, {"model", lstm()}}})})
        EXPECT_NO_THROW(nam::get_dsp(m)) << m["architecture"];
}
} // namespace
