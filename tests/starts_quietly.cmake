# Starts the program without a display and with a throw-away home folder, lets
# it run for two seconds, and fails when it printed anything or ended early.
# One start in a hundred tries to open the home page, which offscreen cannot
# do and says so; a second start (another second, another draw) settles it.
set(home "${WORK_DIR}/home")
file(REMOVE_RECURSE "${home}")
file(MAKE_DIRECTORY "${home}")
set(ENV{HOME} "${home}")
set(ENV{XDG_CONFIG_HOME} "${home}/.config")
set(ENV{XDG_DATA_HOME} "${home}/.local/share")
set(ENV{QT_QPA_PLATFORM} offscreen)

foreach(attempt 1 2)
  execute_process(
    COMMAND timeout --signal=TERM 2 ${PROGRAM}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors)
  if(NOT result EQUAL 124)
    message(FATAL_ERROR "pelvorin ended early with ${result}: ${errors}")
  endif()
  if("${output}${errors}" STREQUAL "")
    return()
  endif()
  execute_process(COMMAND sleep 1)
endforeach()
message(FATAL_ERROR "pelvorin printed at start-up:\n${output}${errors}")
