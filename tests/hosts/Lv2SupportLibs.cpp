// serd, sord, sratom and lilv as JUCE bundles them, for the LV2 format in Lv2Hosting.cpp. The test
// executable links no system lilv, so these are the only copies in the process.

#include <juce_audio_processors/juce_audio_processors_lv2_libs.cpp>
