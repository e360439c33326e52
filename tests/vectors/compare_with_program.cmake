# Runs PROGRAM into OUTPUT and fails unless OUTPUT equals COMMITTED byte for
# byte. PROGRAM prints to its standard output, or with OUTPUT_ARGUMENT=ON
# writes to the file named by its one argument.
if(OUTPUT_ARGUMENT)
  execute_process(COMMAND ${PROGRAM} ${OUTPUT} RESULT_VARIABLE status)
else()
  execute_process(COMMAND ${PROGRAM} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed: ${status}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${COMMITTED} RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "${COMMITTED} differs from what ${PROGRAM} prints now")
endif()
