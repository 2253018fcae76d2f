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
# The compiler looks a profile up by the object's path below the build folder;
# one under any other name would be ignored without a word.
file(GLOB core_profile "${PROFILE_DIR}/sim#arm7#*.gcda")
if(NOT core_profile)
  file(GLOB found RELATIVE ${PROFILE_DIR} "${PROFILE_DIR}/*.gcda")
  message(WARNING "profile training left no profile of the core (sim#arm7#*.gcda) in ${PROFILE_DIR} "
                  "(found: ${found}); the simulator is optimized without one")
endif()
file(TOUCH ${PROFILE_DIR}/trained.stamp)
