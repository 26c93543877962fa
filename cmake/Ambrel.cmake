# Shared build rules for every package of src/.
#
# ambrel_package(DEPS <libs...> [LIBS <external libs...>] [SOURCES <files...>]
#                [TEST_LIBS <libs...>] [TEST_DATA_LABEL <label>])
#
# declares the package of the current folder: a library (static, shared in
# the sanitizer build) named after the folder's path below src/
# (src/core/memory -> core_memory) built from the folder's *.cpp files, and, when the folder has *_test.cpp files, one test
# executable <name>_test registered with CTest. Headers are included by their
# path below src/ ("core/memory/memory_map.h").

set(AMBREL_WARNINGS -Wall -Wextra)

# Links use the quickest linker at hand: mold, else lld, else the
# compiler's default.
include(CheckLinkerFlag)
foreach(linker mold lld)
  check_linker_flag(CXX "-fuse-ld=${linker}" AMBREL_LINKER_${linker})
  if(AMBREL_LINKER_${linker})
    add_link_options(-fuse-ld=${linker})
    break()
  endif()
endforeach()
if(AMBREL_WERROR)
  list(APPEND AMBREL_WARNINGS -Werror)
endif()

# The sanitizer builds keep line tables only (-g1): a report still names the
# file and line, and each unit compiles and links in a good part less time
# than with full debug information. g++'s "undefined" leaves out the check
# of a floating value converted to an integer it does not fit (NaN, an
# infinity, 1e30 made an int), which typed numbers reach; it is asked for by
# name, and a finding of it ends the test as the others do.
if(AMBREL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow -g1)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()

# The sanitizer build links each package as a shared library and compresses
# the line tables. Linked statically, every test executable carried its own
# instrumented copy of all it reaches, several hundred megabytes apiece and
# more than ten gigabytes in all: more disk than a CI machine may have free.
# The other builds stay static: the Release program ships as one file.
# Debian's mold (1.10) now and then starts such an executable's
# read-only-after-relocation segment one byte before the page its data
# starts on; the loader then cannot protect it ("cannot apply additional
# memory protection after relocation") and the test never starts. With
# each segment on pages of its own that segment starts where its data does.
# (Linking without it instead made mold loop on one of the tests.)
if(AMBREL_SANITIZE)
  set(AMBREL_LIBRARY_KIND SHARED)
  add_link_options(LINKER:--compress-debug-sections=zlib LINKER:-z,separate-loadable-segments)
else()
  set(AMBREL_LIBRARY_KIND STATIC)
endif()
if(AMBREL_TSAN)
  # Boost.Asio uses std::atomic_thread_fence, which g++ warns TSan cannot
  # model; the warning is about the library, not our code.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan -g1)
  add_link_options(-fsanitize=thread)
endif()

# Under the sanitizers, units on Boost.Asio and Beast compile without
# optimisation: their template code takes several minutes a unit at -O1
# there, about half of that at -O0, and what they run (sockets) needs no
# speed in a test. The fuzz build does the same: these units hold sockets,
# servers and clients, and no fuzz target runs them.
function(ambrel_quick_network_units)
  if(NOT (AMBREL_SANITIZE OR AMBREL_TSAN OR AMBREL_FUZZ))
    return()
  endif()
  foreach(src IN LISTS ARGN)
    if(NOT EXISTS ${src})
      continue()  # generated at build time: none of these
    endif()
    file(STRINGS ${src} uses REGEX "^#include [<\"](boost/(asio|beast)|host/(http/(client_test|loopback_test|connection|serve)|httppage)\\.h)")
    if(uses)
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS -O0)
    endif()
  endforeach()
endfunction()

# A test's own code compiles without optimisation, in every build: under the
# sanitizers it is about a quarter cheaper to build, in Release about two
# fifths, and it runs as fast, since the time goes to the code under test,
# which keeps the build's optimisation. The published suites' runners
# (conformance_test.cpp) keep it too: they parse and compare in the test's
# own code, case after case.
set(AMBREL_TEST_UNIT_OPTIONS -O0)

# The suites' runners keep the build's optimisation: the last -O of its
# flags, given to them as their own option over the test target's -O0.
function(ambrel_build_optimisation out)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  string(REGEX MATCHALL "-O[^ ]*" levels "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}")
  list(POP_BACK levels level)
  set(${out} ${level} PARENT_SCOPE)
endfunction()

# A test executable compiles its units in batches (a unity build): each
# unit's own code is small, and most of its time went to the package's
# headers, parsed once a batch instead. AMBREL_TEST_UNITY_BATCH units make a
# batch; 1 builds every unit by itself. Units of one package may not define
# helpers of the same name at namespace scope, anonymous or not. A library
# compiles its units in batches of AMBREL_LIBRARY_UNITY_BATCH the same way,
# under the same rule; a unit with compile properties of its own (set with
# set_source_files_properties, before or after ambrel_package) or made at
# build time compiles by itself.
#
# The batches are written here rather than by CMake's UNITY_BUILD, whose
# files include each unit by its absolute path: that path would be in every
# compilation's input, and the compiler cache would serve no clone in
# another folder. These name each unit by its path below src/.
set(AMBREL_TEST_UNITY_BATCH 8 CACHE STRING "Test units compiled together in one batch")
set(AMBREL_LIBRARY_UNITY_BATCH 8 CACHE STRING "Library units compiled together in one batch")

# ambrel_unit_batches(<out> <target> <limit> <units...>) sets <out> to the
# sources that compile the units: as few batches as <limit> units a batch
# allows, of even size, a lone unit as itself.
function(ambrel_unit_batches out target limit)
  list(LENGTH ARGN count)
  set(sources)
  if(count EQUAL 0)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  if(limit LESS 1)
    set(limit 1)
  endif()
  math(EXPR batches "(${count} + ${limit} - 1) / ${limit}")
  foreach(index RANGE 1 ${batches})
    # Units first .. last (0-based, last exclusive) make batch <index>.
    math(EXPR first "(${index} - 1) * ${count} / ${batches}")
    math(EXPR last "${index} * ${count} / ${batches}")
    math(EXPR size "${last} - ${first}")
    list(SUBLIST ARGN ${first} ${size} batch)
    if(size EQUAL 1)
      list(APPEND sources ${batch})
      continue()
    endif()
    set(body "// The units of one batch of ${target}.\n")
    foreach(unit IN LISTS batch)
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/src ${unit})
      string(APPEND body "#include \"${rel}\"\n")
    endforeach()
    set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_batch${index}.cpp)
    file(CONFIGURE OUTPUT ${file} CONTENT "${body}")
    list(APPEND sources ${file})
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# Called at the end of the package's folder (so that it sees the properties
# its CMakeLists.txt sets after ambrel_package): gives the library <name> its
# units, in batches where they have nothing of their own.
function(ambrel_library_units name)
  get_property(units TARGET ${name} PROPERTY AMBREL_UNITS)
  set(batched)
  set(alone)
  foreach(unit IN LISTS units)
    set(own OFF)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/src ${unit})
    if(rel MATCHES "^[.][.]/")
      set(own ON)
    endif()
    foreach(property GENERATED COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS
                     INCLUDE_DIRECTORIES SKIP_UNITY_BUILD_INCLUSION)
      get_source_file_property(value ${unit} ${property})
      if(value)
        set(own ON)
      endif()
    endforeach()
    if(own)
      list(APPEND alone ${unit})
    else()
      list(APPEND batched ${unit})
    endif()
  endforeach()
  ambrel_unit_batches(sources ${name} ${AMBREL_LIBRARY_UNITY_BATCH} ${batched})
  # g++ warns of a type of a header (any file but the one compiled) that
  # holds a type of an anonymous namespace, which would differ in every unit
  # that included it; a batch includes each unit once.
  set(batches ${sources})
  list(FILTER batches INCLUDE REGEX "_batch[0-9]+[.]cpp$")
  if(batches)
    set_source_files_properties(${batches} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
  endif()
  target_sources(${name} PRIVATE ${sources} ${alone})
endfunction()

# The test units share one precompiled header of GoogleTest, GoogleMock and
# the standard headers most of them use: parsing those took a few seconds of
# every test unit. It is built once, by the object library below, with the
# flags of a test unit; each test executable reuses it. GCC takes a
# precompiled header only from a compilation with the same optimisation
# level, so the suites' runners, which keep the build's, parse the headers
# themselves (CMake's -Winvalid-pch with -Werror fails any unit that
# would silently fall back). ccache caches such units only when sloppy about
# the defines and time macros of a precompiled header (nothing here uses
# __DATE__ or __TIME__).
#
# Every test unit compiles with -pthread (which defines _REENTRANT), whether
# or not its libraries ask for it, so that one header serves them all.
set(AMBREL_TEST_PCH_OPTIONS -pthread)
# The one unit that knows where the source and build trees are
# (testsupport/source_dir.h).
function(ambrel_declare_source_dir)
  set(src ${PROJECT_BINARY_DIR}/ambrel_source_dir.cpp)
  file(CONFIGURE OUTPUT ${src} CONTENT
       "#include \"testsupport/source_dir.h\"\nconst char* ambrel::testsupport::SourceDir() { return \"${PROJECT_SOURCE_DIR}\"; }\nconst char* ambrel::testsupport::BuildDir() { return \"${PROJECT_BINARY_DIR}\"; }\n")
  add_library(ambrel_source_dir STATIC ${src})
  target_include_directories(ambrel_source_dir PRIVATE ${PROJECT_SOURCE_DIR}/src)
endfunction()

function(ambrel_declare_test_pch)
  set(src ${PROJECT_BINARY_DIR}/ambrel_test_pch.cpp)
  file(CONFIGURE OUTPUT ${src} CONTENT "// Holds the test units' precompiled header.\n")
  add_library(ambrel_test_pch OBJECT ${src})
  if(NOT AMBREL_TESTS_IN_ALL)
    set_target_properties(ambrel_test_pch PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  target_compile_options(ambrel_test_pch PRIVATE ${AMBREL_WARNINGS} ${AMBREL_TEST_PCH_OPTIONS}
                         ${AMBREL_TEST_UNIT_OPTIONS})
  target_link_libraries(ambrel_test_pch PRIVATE GTest::gtest GTest::gmock)
  target_precompile_headers(ambrel_test_pch PRIVATE
    <gmock/gmock.h> <gtest/gtest.h>
    <algorithm> <atomic> <chrono> <filesystem> <fstream> <functional> <map>
    <memory> <mutex> <sstream> <string> <thread> <vector>)
endfunction()

function(ambrel_package_name out)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" name "${rel}")
  set(${out} ${name} PARENT_SCOPE)
endfunction()

function(ambrel_package)
  cmake_parse_arguments(P "" "" "DEPS;LIBS;SOURCES;TEST_LIBS" ${ARGN})
  ambrel_package_name(name)
  if(P_SOURCES)
    set(sources ${P_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  endif()
  ambrel_quick_network_units(${sources})
  if(sources)
    add_library(${name} ${AMBREL_LIBRARY_KIND})
    set_property(TARGET ${name} PROPERTY AMBREL_UNITS ${sources})
    cmake_language(EVAL CODE "cmake_language(DEFER CALL ambrel_library_units ${name})")
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} ${scope} ${P_DEPS} ${P_LIBS})
  if(sources)
    target_compile_options(${name} PRIVATE ${AMBREL_WARNINGS})
  endif()

  if(AMBREL_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
    if(tests)
      set(runners ${tests})
      list(FILTER runners INCLUDE REGEX "/conformance_test\\.cpp$")
      set(units ${tests})
      list(FILTER units EXCLUDE REGEX "/conformance_test\\.cpp$")
      ambrel_unit_batches(batches ${name}_test ${AMBREL_TEST_UNITY_BATCH} ${units})
      # The test units' -O0 is the target's; a runner's level is its own.
      ambrel_build_optimisation(runner_level)
      set_source_files_properties(${runners} PROPERTIES SKIP_PRECOMPILE_HEADERS ON
                                  COMPILE_OPTIONS "${runner_level}")
      add_executable(${name}_test ${batches} ${runners})
      target_compile_options(${name}_test PRIVATE ${AMBREL_TEST_UNIT_OPTIONS})
      target_precompile_headers(${name}_test REUSE_FROM ambrel_test_pch)
      set_property(GLOBAL APPEND PROPERTY AMBREL_TEST_TARGETS ${name}_test)
      if(NOT AMBREL_TESTS_IN_ALL)
        set_target_properties(${name}_test PROPERTIES EXCLUDE_FROM_ALL ON)
      endif()
      target_compile_options(${name}_test PRIVATE ${AMBREL_WARNINGS} ${AMBREL_TEST_PCH_OPTIONS})
      target_link_libraries(${name}_test PRIVATE ${name} ${P_TEST_LIBS}
                            GTest::gtest GTest::gmock GTest::gtest_main)
      target_link_libraries(${name}_test PRIVATE ambrel_source_dir)
      # Tests named Conformance* are registered separately (see
      # ambrel_conformance_test) so that they carry their own name and label.
      add_test(NAME ${name} COMMAND ${name}_test --gtest_filter=-Conformance*:*/Conformance*
               WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
      set_tests_properties(${name} PROPERTIES LABELS unit)
    endif()
  endif()
endfunction()

# ambrel_group_target(<name> <global property>) declares a target that
# builds every target the packages appended to the global property.
function(ambrel_group_target name property)
  get_property(targets GLOBAL PROPERTY ${property})
  add_custom_target(${name})
  if(targets)
    add_dependencies(${name} ${targets})
  endif()
endfunction()

# ambrel_conformance_test(<ctest name> <gtest filter>) registers tests of the
# current package's test executable that run published conformance suites.
function(ambrel_conformance_test test_name filter)
  if(AMBREL_TESTS)
    ambrel_package_name(name)
    add_test(NAME ${test_name} COMMAND ${name}_test --gtest_filter=${filter}
             WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    # A fresh build tree has no timings of an earlier run, and CTest would
    # start the tests in the order they were declared: the suites, the
    # longest tests, start first, so none is left to run alone at the end.
    set_tests_properties(${test_name} PROPERTIES LABELS conformance COST 1000)
  endif()
endfunction()

# ambrel_real_frame_test(<gtest filter>) runs tests of the current package's
# test executable that draw real frames, under a virtual X server of their
# own (xvfb-run with Mesa's software renderer), as <package>.realframe. The
# tests skip themselves unless AMBREL_REAL_FRAMES is set, as it is here, and
# fail when it is set and they cannot draw. Without xvfb-run (which
# scripts/setup.sh installs) they run on the display at hand, and fail
# without one. The package's plain unit entry names this entry in
# AMBREL_REAL_FRAMES_ELSEWHERE, so a test that draws in CI (CI=true) even
# when run by itself leaves the drawing to this entry there.
function(ambrel_real_frame_test filter)
  find_program(XVFB_RUN xvfb-run)
  ambrel_package_name(name)
  if(AMBREL_TESTS AND TARGET ${name}_test)
    set(server)
    if(XVFB_RUN)
      set(server ${XVFB_RUN} -a -s "-screen 0 1280x1024x24")
    endif()
    add_test(NAME ${name}.realframe
             COMMAND ${server} $<TARGET_FILE:${name}_test> --gtest_filter=${filter}
             WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    # The GL driver keeps a few small allocations until exit; they are not
    # ours and carry no frames to suppress by, so leak checking is off.
    set_tests_properties(${name}.realframe PROPERTIES LABELS unit
                         ENVIRONMENT "AMBREL_REAL_FRAMES=1;LIBGL_ALWAYS_SOFTWARE=1;ASAN_OPTIONS=detect_leaks=0")
    if(TEST ${name})
      set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
                   "AMBREL_REAL_FRAMES_ELSEWHERE=${name}.realframe")
    endif()
  endif()
endfunction()
