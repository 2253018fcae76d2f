# The instrumented sub-build of a profile-guided build (pgo.cmake): the
# simulator alone, from the same sources and with the same flags as the
# outer build in S3CEV40_PGO_OUTER_BUILD, whose boot ROM it names. Its runs
# leave their counts in S3CEV40_PGO_PROFILE_DIR.
set(TARGET_BUILD_DIR ${S3CEV40_PGO_OUTER_BUILD}/target)
set(FIRMWARE_ELF ${TARGET_BUILD_DIR}/firmware/zorvel.elf)
set(BOOTROM_BIN ${TARGET_BUILD_DIR}/bootrom/bootrom.bin)
add_custom_target(target)         # made by the outer build
add_custom_target(default_media)  # likewise

add_subdirectory(common)
add_subdirectory(sim)
set_target_properties(s3cev40-batch PROPERTIES EXCLUDE_FROM_ALL ON)

# Single-threaded training runs, one after the other: counts that do not
# depend on the order the profile is written in.
set(PGO_GENERATE_FLAGS -fprofile-generate=${S3CEV40_PGO_PROFILE_DIR} -fprofile-prefix-path=${CMAKE_BINARY_DIR}
    -fprofile-update=single -fprofile-reproducible=serial)
foreach(t ${S3CEV40_PGO_TARGETS})
  target_compile_options(${t} PRIVATE ${PGO_GENERATE_FLAGS})
endforeach()
target_link_options(s3cev40-sim PRIVATE -fprofile-generate)
