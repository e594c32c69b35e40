# cmake -DSOURCE=DIR -DBINARY=DIR -P no_python.cmake: configures and builds
# the source with Python hidden from CMake, then runs the program.
file(REMOVE_RECURSE ${BINARY})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON
                OUTPUT_VARIABLE out COMMAND_ERROR_IS_FATAL ANY)
if(NOT out MATCHES "the tests are off")
  message(FATAL_ERROR "configuring did not say that the tests are off:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND sh -c "echo 8 | '${BINARY}/cubes'" OUTPUT_VARIABLE out COMMAND_ERROR_IS_FATAL ANY)
if(NOT out STREQUAL "0 1 8 ")
  message(FATAL_ERROR "echo 8 | cubes printed '${out}'")
endif()
