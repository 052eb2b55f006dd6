# melodeck_library(NAME FOLDER DEPS...): one static library per folder, made of
# every .cpp (and .S) file in that folder. A folder with no sources yet becomes
# an interface library so that later folders can still name it.
function(melodeck_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.S)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# melodeck_test(FOLDER LIBS...): one GoogleTest executable per tests/ folder,
# made of every *.cpp file in it, registered with CTest under the folder's name.
function(melodeck_test folder)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  string(REPLACE "/" "_" exe "${folder}_tests")
  add_executable(${exe} ${sources})
  target_link_libraries(${exe} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${exe} PRIVATE
    MELODECK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    MELODECK_BINARY_DIR="${CMAKE_BINARY_DIR}"
    MELODECK_SHARED_DIR="${PROJECT_SOURCE_DIR}/../shared")
  gtest_discover_tests(${exe} TEST_PREFIX "${folder}." DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${folder}" ENVIRONMENT "MELODECK_TEST=1")
endfunction()
