# cmake -DOUT=FILE -DCOMMAND="PROGRAM;ARG;..." -P output-to-file.cmake
# Runs a program and keeps its standard output in FILE (written beside it,
# then renamed), failing the build when the program fails.
execute_process(COMMAND ${COMMAND} OUTPUT_FILE "${OUT}.tmp" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUT}.tmp")
  message(FATAL_ERROR "${COMMAND} failed: ${status}")
endif()
file(RENAME "${OUT}.tmp" "${OUT}")
