# The system's libraries, one per folder, linked along the layout's arrows (README,
# "Layout"). Included by the main build, the fuzz build and, through the main build, the
# benchmarks. MODES_ROOT is the source tree's top.
find_package(Threads REQUIRED)

# modes_library(NAME FOLDER [DEPS lib...]): every .cpp of FOLDER, except main programs.
function(modes_library name folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${MODES_ROOT}/${folder}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${MODES_ROOT})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

modes_library(modes_runtime runtime)
modes_library(modes_serial serial)
modes_library(modes_receiver receiver)
modes_library(modes_parse parse)
modes_library(modes_input input DEPS modes_parse Threads::Threads)
modes_library(modes_modes modes)
modes_library(modes_net net)
modes_library(modes_cli cli)
# Who an aircraft is: its state, registration and what an aircraft database file (plain
# or gzip, by zlib) says of it.
find_package(ZLIB REQUIRED)
modes_library(modes_registry registry DEPS ZLIB::ZLIB)
modes_library(modes_sky sky DEPS modes_modes modes_registry)
modes_library(modes_state state DEPS modes_runtime)
modes_library(modes_table table DEPS modes_state)
modes_library(modes_decode decode DEPS modes_state modes_table modes_modes)
modes_library(modes_report report DEPS modes_state modes_table modes_serial modes_runtime)
modes_library(modes_endpoint endpoint DEPS modes_receiver modes_serial modes_net Threads::Threads)
modes_library(modes_machine machine DEPS modes_endpoint modes_serial Threads::Threads)
modes_library(modes_app app DEPS modes_decode modes_report modes_table modes_state modes_parse
              modes_sky modes_serial modes_runtime modes_machine modes_cli)
target_compile_definitions(modes_app PUBLIC MODES_VERSION="${MODES_VERSION}")

# The batch decoder reads gzip (zlib1g-dev) and zstd (libzstd-dev) compressed files.
find_package(ZLIB REQUIRED)
find_package(zstd REQUIRED)
modes_library(modes_batch batch DEPS modes_cli modes_sky modes_modes modes_parse ZLIB::ZLIB
              zstd::libzstd_shared Threads::Threads)
target_compile_definitions(modes_batch PRIVATE MODES_VERSION="${MODES_VERSION}")

# The feeds and the map page, whose server is its own (one thread polling every
# connection, gzip by zlib). Leaflet (libjs-leaflet) is built into the program with the
# page.
find_path(LEAFLET_DIR leaflet.js PATHS /usr/share/javascript/leaflet NO_DEFAULT_PATH REQUIRED)
set(MODES_PAGE_FILES
    "${MODES_ROOT}/feeds/page/index.html|/index.html|text/html"
    "${MODES_ROOT}/feeds/page/page.css|/page.css|text/css"
    "${MODES_ROOT}/feeds/page/page.js|/page.js|application/javascript"
    "${MODES_ROOT}/feeds/page/format.js|/format.js|application/javascript"
    "${MODES_ROOT}/feeds/page/model.js|/model.js|application/javascript"
    "${LEAFLET_DIR}/leaflet.js|/leaflet.js|application/javascript"
    "${LEAFLET_DIR}/leaflet.css|/leaflet.css|text/css")
set(page_sources "")
foreach(entry ${MODES_PAGE_FILES})
  string(REPLACE "|" ";" entry_fields "${entry}")
  list(GET entry_fields 0 source)
  list(APPEND page_sources ${source})
endforeach()
string(JOIN "!" page_list ${MODES_PAGE_FILES})
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/generated/page_assets.cpp
  COMMAND ${CMAKE_COMMAND} "-DOUT=${CMAKE_BINARY_DIR}/generated/page_assets.cpp"
          "-DASSETS=${page_list}" -P ${MODES_ROOT}/cmake/embed_files.cmake
  DEPENDS ${page_sources} ${MODES_ROOT}/cmake/embed_files.cmake
  COMMENT "Building the map page into the program" VERBATIM)
modes_library(modes_feeds feeds DEPS modes_sky modes_modes modes_net ZLIB::ZLIB Threads::Threads)
target_sources(modes_feeds PRIVATE ${CMAKE_BINARY_DIR}/generated/page_assets.cpp)
target_compile_definitions(modes_feeds PRIVATE MODES_VERSION="${MODES_VERSION}")
target_link_libraries(modes_app PUBLIC modes_feeds)

# The station's program: its inputs (input/), the sky and the feeds; no machine, no console.
modes_library(modes_station station DEPS modes_cli modes_input modes_feeds modes_sky modes_parse
              Threads::Threads)
target_compile_definitions(modes_station PRIVATE MODES_VERSION="${MODES_VERSION}")
