# cmake -DSIM=... -DFIRMWARE=... -DMEDIA=... -DSCENARIO=... -DPROFILE_DIR=... -P pgo_train.cmake
#
# The training run of a profile-guided build: the instrumented simulator
# plays the firmware through SCENARIO (boot, the main screen, every track
# sounding) with fast-forward on and off, and leaves its counts in
# PROFILE_DIR. The old profile goes first: counts add up across runs, and
# must come from this build's code alone. A run that fails does not fail
# the build (the tests will tell what is wrong): the simulator is then
# optimized with what the profile has.
# Without address-space randomization where setarch can turn it off: the
# profile's value counters see pointers, and then see the same ones each time.
find_program(SETARCH setarch)
set(launcher "")
if(SETARCH)
  execute_process(COMMAND ${SETARCH} --addr-no-randomize true RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(rc EQUAL 0)
    set(launcher ${SETARCH} --addr-no-randomize)
  endif()
endif()
file(REMOVE_RECURSE ${PROFILE_DIR})
file(MAKE_DIRECTORY ${PROFILE_DIR})
foreach(fast_forward on off)
  set(args --headless --quiet --uart none --media ${MEDIA} --script ${SCENARIO} ${FIRMWARE})
  if(fast_forward STREQUAL "off")
    list(APPEND args --no-fast-forward)
  endif()
  execute_process(COMMAND ${launcher} ${SIM} ${args} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(WARNING "profile training (fast-forward ${fast_forward}) failed (${rc}): ${err}")
  endif()
endforeach()
file(TOUCH ${PROFILE_DIR}/trained.stamp)
