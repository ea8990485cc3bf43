# Helpers shared by every folder: one library per source folder, one test
# binary per test folder. Sources are globbed so that adding a file needs no
# edit of a list.

# brinemap_library(NAME DEPS dep...) builds every .cpp of the current folder
# (not its subfolders) into one static library.
function(brinemap_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# A faster linker where one is installed (mold, else lld, else gold): the
# default one is the slowest over the large sanitized test programs.
include(CheckLinkerFlag)
foreach(linker mold lld gold)
  check_linker_flag(CXX "-fuse-ld=${linker}" BRINEMAP_LINKER_${linker})
  if(BRINEMAP_LINKER_${linker})
    add_link_options(-fuse-ld=${linker})
    break()
  endif()
endforeach()

# Under the sanitizers (the Debug build) the test files themselves are built
# without optimisation: GoogleTest's expanded macros take two to three times
# as long to compile at -O1, and the code under test keeps its own level.
#
# Test files are compiled several to a unit (see the top CMakeLists), so a
# fixture in a file's anonymous namespace is seen as declared in an included
# file: the subobject-linkage warning is off for tests.
function(brinemap_test_options target)
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# brinemap_tests(LABEL [COST n] DEPS dep...) builds every .cpp of the current
# test folder into one GoogleTest binary whose tests carry LABEL. COST ranks a
# folder of long tests (end to end) ahead of the rest when ctest has no times
# of its own yet, as on a fresh clone: started last, they would run on alone
# at the end while the other cores idle.
function(brinemap_tests label)
  cmake_parse_arguments(ARG "" "COST" "DEPS" ${ARGN})
  set(cost 0)
  if(ARG_COST)
    set(cost ${ARG_COST})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(target tests_${label})
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} brinemap_testsupport GTest::gmock GTest::gtest_main)
  brinemap_test_options(${target})
  gtest_discover_tests(${target}
    PROPERTIES LABELS ${label} COST ${cost}
    DISCOVERY_TIMEOUT 60)
endfunction()
