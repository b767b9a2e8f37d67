# The seven embedded resources, in the order of BinaryData's name lists.
set(tarnveil_resource_files
    ${CMAKE_CURRENT_SOURCE_DIR}/resources/Head.png
    ${CMAKE_CURRENT_SOURCE_DIR}/resources/high.nam
    ${CMAKE_CURRENT_SOURCE_DIR}/resources/modern.nam
    ${CMAKE_CURRENT_SOURCE_DIR}/resources/cab0.fir
    ${CMAKE_CURRENT_SOURCE_DIR}/resources/cab1.fir
    ${CMAKE_CURRENT_SOURCE_DIR}/resources/cab2.fir
    ${CMAKE_CURRENT_SOURCE_DIR}/resources/Rack.png)
juce_add_binary_data(tarnveil_resources
    NAMESPACE BinaryData
    HEADER_NAME BinaryData.h
    SOURCES ${tarnveil_resource_files})
set_target_properties(tarnveil_resources PROPERTIES POSITION_INDEPENDENT_CODE ON)

# The framework's generator reruns when its list of inputs changes, not when an input does: a
# retrained capture or a new cabinet removes the generated header, so the next build embeds it.
set(tarnveil_resource_header
    "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_tarnveil_resources/JuceLibraryCode/BinaryData.h")
set(tarnveil_resource_stamp "${CMAKE_CURRENT_BINARY_DIR}/tarnveil_resources.stamp")
add_custom_command(OUTPUT "${tarnveil_resource_stamp}"
    COMMAND ${CMAKE_COMMAND} -E rm -f "${tarnveil_resource_header}"
    COMMAND ${CMAKE_COMMAND} -E touch "${tarnveil_resource_stamp}"
    DEPENDS ${tarnveil_resource_files}
    VERBATIM)
add_custom_target(tarnveil_resource_inputs DEPENDS "${tarnveil_resource_stamp}")
add_dependencies(tarnveil_resources tarnveil_resource_inputs)
