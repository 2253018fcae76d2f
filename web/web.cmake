# The board in a web page (web/): a separate Emscripten build of the
# machine, like the firmware's cross build, made when Emscripten is
# installed. It needs the firmware ELF, the boot ROM and the default media
# of this build; its site goes to ${CMAKE_BINARY_DIR}/web.
find_program(EMCMAKE emcmake)
set(WEB_SITE_DIR ${CMAKE_BINARY_DIR}/web)
if(EMCMAKE)
  # Emscripten's tools find their node modules (acorn, terser) there when
  # node is not Debian's own.
  set(WEB_ENV ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
  include(ProcessorCount)
  ProcessorCount(WEB_JOBS)  # a sub-build does not share make's job slots
  ExternalProject_Add(web
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/web
    BINARY_DIR ${CMAKE_BINARY_DIR}/web-build
    CONFIGURE_COMMAND ${WEB_ENV} ${EMCMAKE} ${CMAKE_COMMAND} -S <SOURCE_DIR> -B <BINARY_DIR>
                      -DCMAKE_BUILD_TYPE=Release -DNATIVE_BUILD=${CMAKE_BINARY_DIR} -DOUTPUT_DIR=${WEB_SITE_DIR}
    BUILD_COMMAND ${WEB_ENV} ${CMAKE_COMMAND} --build <BINARY_DIR> -j${WEB_JOBS}
    BUILD_ALWAYS 1
    INSTALL_COMMAND ""
    DEPENDS target default_media)
else()
  message(STATUS "Emscripten (emcmake) not found: no web build (scripts/install-deps.sh installs it)")
endif()
