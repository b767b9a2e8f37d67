# The seven embedded resources, in the order of BinaryData's name lists.
juce_add_binary_data(tarnveil_resources
    NAMESPACE BinaryData
    HEADER_NAME BinaryData.h
    SOURCES
        ${CMAKE_CURRENT_SOURCE_DIR}/resources/Head.png
        ${CMAKE_CURRENT_SOURCE_DIR}/resources/high.nam
        ${CMAKE_CURRENT_SOURCE_DIR}/resources/modern.nam
        ${CMAKE_CURRENT_SOURCE_DIR}/resources/cab0.fir
        ${CMAKE_CURRENT_SOURCE_DIR}/resources/cab1.fir
        ${CMAKE_CURRENT_SOURCE_DIR}/resources/cab2.fir
        ${CMAKE_CURRENT_SOURCE_DIR}/resources/Rack.png)
set_target_properties(tarnveil_resources PROPERTIES POSITION_INDEPENDENT_CODE ON)
