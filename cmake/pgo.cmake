# Profile-guided optimization of the simulator (GCC). The frame's code is
# larger than the host's 32 KB instruction cache, and which of it runs is
# known only from a run: so the build first makes an instrumented copy of the
# simulator from these same sources (a sub-build in pgo/build, see
# pgo_training.cmake), runs the firmware on it (pgo_train.cmake), and then
# compiles the simulator's libraries with that profile: hot paths laid out
# straight and together, cold code moved aside. Code the training does not
# run stays optimized as without a profile (-fprofile-partial-training).
#
# The profile changes only how the host code is laid out and inlined, never
# what it computes: the guest runs bit for bit as in a build without it
# (-DS3CEV40_PGO=OFF). A source change re-runs the training; objects whose
# sources did not change keep the profile they were compiled with.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  message(STATUS "S3CEV40_PGO: the profile-guided build needs GCC; building without a profile")
  return()
endif()

set(PGO_DIR ${CMAKE_BINARY_DIR}/pgo)
set(PGO_PROFILE_DIR ${PGO_DIR}/profile)
set(PGO_SIM ${PGO_DIR}/build/sim/s3cev40-sim)
# The same flags, but no debug information: it changes no code, and the
# instrumented build is on the build's critical path.
string(TOUPPER "${CMAKE_BUILD_TYPE}" PGO_CONFIG)
string(REGEX REPLACE "(^| )-g[0-9]*( |$)" " " PGO_CONFIG_FLAGS "${CMAKE_CXX_FLAGS_${PGO_CONFIG}}")
ExternalProject_Add(pgo_instrumented
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${PGO_DIR}/build
  CMAKE_CACHE_ARGS
    -DS3CEV40_PGO_OUTER_BUILD:PATH=${CMAKE_BINARY_DIR}
    -DS3CEV40_PGO_PROFILE_DIR:PATH=${PGO_PROFILE_DIR}
    -DCMAKE_BUILD_TYPE:STRING=${CMAKE_BUILD_TYPE}
    -DCMAKE_C_COMPILER:FILEPATH=${CMAKE_C_COMPILER}
    -DCMAKE_CXX_COMPILER:FILEPATH=${CMAKE_CXX_COMPILER}
    "-DCMAKE_CXX_FLAGS:STRING=${CMAKE_CXX_FLAGS}"
    "-DCMAKE_CXX_FLAGS_${PGO_CONFIG}:STRING=${PGO_CONFIG_FLAGS}"
  BUILD_ALWAYS 1
  BUILD_BYPRODUCTS ${PGO_SIM}
  INSTALL_COMMAND "")

# The training: this build's firmware and media on the instrumented simulator.
set(PGO_SCENARIO ${CMAKE_SOURCE_DIR}/scenarios/profile-14-tracks.scn)
set(PGO_STAMP ${PGO_PROFILE_DIR}/trained.stamp)
add_custom_command(OUTPUT ${PGO_STAMP}
  COMMAND ${CMAKE_COMMAND} -DSIM=${PGO_SIM} -DFIRMWARE=${FIRMWARE_ELF} -DMEDIA=${CMAKE_BINARY_DIR}/media
          -DSCENARIO=${PGO_SCENARIO} -DPROFILE_DIR=${PGO_PROFILE_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/pgo_train.cmake
  DEPENDS ${PGO_SIM} ${FIRMWARE_ELF} ${BOOTROM_BIN} ${CMAKE_BINARY_DIR}/media/manifest.txt ${PGO_SCENARIO}
          ${CMAKE_SOURCE_DIR}/cmake/pgo_train.cmake
  WORKING_DIRECTORY ${PGO_DIR}
  COMMENT "Training the simulator's profile on the firmware"
  VERBATIM)
add_custom_target(pgo_profile DEPENDS ${PGO_STAMP})
add_dependencies(pgo_profile pgo_instrumented target default_media)

# The same targets the training build instruments, with the same flags.
set(PGO_USE_FLAGS -fprofile-use=${PGO_PROFILE_DIR} -fprofile-prefix-path=${CMAKE_BINARY_DIR}
    -fprofile-partial-training -Wno-missing-profile)
foreach(t ${S3CEV40_PGO_TARGETS})
  target_compile_options(${t} PRIVATE ${PGO_USE_FLAGS})
  add_dependencies(${t} pgo_profile)
endforeach()
