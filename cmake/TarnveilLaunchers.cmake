# Tests that start one of the project's programs name it by a path compiled into the test. In a
# cross build that program runs only through the emulator, and the test's process starts it itself
# (the emulator does not follow it), so the path is a launcher script that calls the emulator.
#
# tarnveil_program_launcher(<program target> <output variable>) sets the variable to the program's
# path, or in a cross build with an emulator to the path of that launcher.
function(tarnveil_program_launcher program out)
    set(launch "$<TARGET_FILE:${program}>")
    if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
        list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "' '" emulator)
        set(launch "${CMAKE_BINARY_DIR}/emulated/${program}")
        file(GENERATE OUTPUT ${launch}
            CONTENT "#!/bin/sh\nexec '${emulator}' '$<TARGET_FILE:${program}>' \"$@\"\n"
            FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
    set(${out} "${launch}" PARENT_SCOPE)
endfunction()
