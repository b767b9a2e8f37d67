# Runs after JUCE's helper has written the bundle's TTL files: adds tarnveil.ttl and points the
# manifest at it. The helper rewrites manifest.ttl on every link, so this runs every time too.
#   cmake -DBUNDLE=<dir> -DEXTRA=<tarnveil.ttl> -DURI=<plugin URI> -P AddBundleExtras.cmake
file(COPY "${EXTRA}" DESTINATION "${BUNDLE}")
get_filename_component(extra_name "${EXTRA}" NAME)
file(READ "${BUNDLE}/manifest.ttl" manifest)
string(FIND "${manifest}" "<${extra_name}>" found)
if(found EQUAL -1)
    file(APPEND "${BUNDLE}/manifest.ttl" "\n<${URI}>\n\trdfs:seeAlso <${extra_name}> .\n")
endif()
