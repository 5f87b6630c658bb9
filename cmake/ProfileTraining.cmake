# Profile-guided optimisation of the XML library and the icxml tool.
#
# A second build of this source tree, instrumented, goes to
# <build>/profile-training. cmake/profile_training.py runs its icxml over a
# few generated documents, and the counts it leaves in <build>/profile steer
# how GCC lays out and inlines the code of this build: 4 to 9 percent less
# time for icxml check and validate on large documents of many elements or
# attributes. The training build is made again, and the training run again,
# whenever its icxml changes; the objects of this build wait for the profile.
#
# ic_profile_guided(TARGET...) gives the targets the profile. Their
# compilations start only once the training has run.
include(ExternalProject)

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR CMAKE_CROSSCOMPILING OR IC_SANITIZE)
  message(FATAL_ERROR "IC_PROFILE_GUIDED needs a native GCC build without sanitizers; configure with -DIC_PROFILE_GUIDED=OFF")
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(IC_PROFILE_DIR ${CMAKE_BINARY_DIR}/profile)
set(IC_TRAINING_BUILD ${CMAKE_BINARY_DIR}/profile-training)
set(IC_TRAINING_ICXML ${IC_TRAINING_BUILD}/tools/icxml/icxml)
# Counter files are named after each object's path below its build folder,
# so that both builds name one object's file alike. The flags also reach the
# link, which then takes in the counting code.
set(IC_TRAINING_FLAGS "${CMAKE_CXX_FLAGS} -fprofile-generate=${IC_PROFILE_DIR} -fprofile-prefix-path=${IC_TRAINING_BUILD}")

ExternalProject_Add(ic_profile_training_build
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${IC_TRAINING_BUILD}
  CMAKE_ARGS
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
    -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
    -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=${CMAKE_INTERPROCEDURAL_OPTIMIZATION}
    -DCMAKE_CXX_FLAGS=${IC_TRAINING_FLAGS}
    -DIC_BUILD_TESTS=OFF
    -DIC_BUILD_BENCH=OFF
    -DIC_PROFILE_GUIDED=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${IC_TRAINING_BUILD} --target icxml_cli
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${IC_TRAINING_ICXML}
  INSTALL_COMMAND "")

# Old counts would add up with new ones: they go before each run.
set(IC_PROFILE_STAMP ${IC_PROFILE_DIR}/trained.stamp)
add_custom_command(OUTPUT ${IC_PROFILE_STAMP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${IC_PROFILE_DIR}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/profile_training.py
          ${IC_TRAINING_ICXML} ${IC_TRAINING_BUILD}/documents
  COMMAND ${CMAKE_COMMAND} -E touch ${IC_PROFILE_STAMP}
  DEPENDS ${IC_TRAINING_ICXML} ${PROJECT_SOURCE_DIR}/cmake/profile_training.py
  COMMENT "Training run for the profile-guided build"
  VERBATIM)
add_custom_target(ic_profile DEPENDS ${IC_PROFILE_STAMP})
add_dependencies(ic_profile ic_profile_training_build)

function(ic_profile_guided)
  foreach(target ${ARGN})
    # Functions no training run reached are optimised as without a profile.
    target_compile_options(${target} PRIVATE -fprofile-use=${IC_PROFILE_DIR}
      -fprofile-prefix-path=${CMAKE_BINARY_DIR} -fprofile-partial-training -Wno-missing-profile)
    add_dependencies(${target} ic_profile)
  endforeach()
endfunction()
