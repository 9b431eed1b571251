# Splits a program's debug symbols off: writes the program stripped, with a
# .gnu_debuglink to its symbols, and the symbols under
# DEBUG_TREE/lib/debug/.build-id/XX/REST.debug, where gdb looks them up by
# the program's build id.
# cmake -DPROGRAM=FILE -DSTRIPPED=FILE -DDEBUG_TREE=DIR -DOBJCOPY=TOOL -DREADELF=TOOL -P split_debug.cmake
execute_process(COMMAND ${READELF} -n ${PROGRAM} OUTPUT_VARIABLE notes COMMAND_ERROR_IS_FATAL ANY)
if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
  message(FATAL_ERROR "${PROGRAM} has no build id")
endif()
set(debugDir ${DEBUG_TREE}/lib/debug/.build-id/${CMAKE_MATCH_1})
set(debugFile ${debugDir}/${CMAKE_MATCH_2}.debug)
# The tree holds this program's symbols only: none of an earlier build.
file(REMOVE_RECURSE ${DEBUG_TREE})
get_filename_component(strippedDir ${STRIPPED} DIRECTORY)
file(MAKE_DIRECTORY ${debugDir} ${strippedDir})
execute_process(COMMAND ${OBJCOPY} --only-keep-debug ${PROGRAM} ${debugFile} COMMAND_ERROR_IS_FATAL ANY)
file(CHMOD ${debugFile} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
execute_process(COMMAND ${OBJCOPY} --strip-all --add-gnu-debuglink=${debugFile} ${PROGRAM} ${STRIPPED}
                COMMAND_ERROR_IS_FATAL ANY)
