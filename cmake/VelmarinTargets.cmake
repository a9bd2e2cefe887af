# Thin static archives: an archive lists its objects by path instead of holding a second copy
# of each (the build tree's objects are there anyway), which halves the disk a library takes.
# Nothing installs these archives; they only link the programs of this build tree.
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()

# How the fuzz build compiles our code. `make test` only checks that the fuzz build compiles,
# with neither optimisation nor debug information, for well under half the cost.
set(VELMARIN_FUZZ_CODE "-O1;-g" CACHE STRING "Optimisation and debug options of the fuzz build")

# Compile options for our own targets only; dependencies keep their own.
function(velmarin_target_defaults target)
  # -pthread everywhere (it defines _REENTRANT), not only where a package's flags bring it:
  # a precompiled header is refused by a source whose defines differ.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers -pthread)
  if(VELMARIN_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(VELMARIN_SANITIZE)
    # The sanitizer build only runs tests: -O1 and line tables keep the reports readable
    # at a fraction of -O2 -g's compile time. These come after the build type's flags, so they win.
    target_compile_options(${target} PRIVATE -O1 -g1 -fsanitize=address,undefined -fno-sanitize-recover=undefined
                                             -fno-omit-frame-pointer)
    # The sanitizers' checks defeat GCC's flow analysis: it warns of values "maybe used
    # uninitialized" inside the standard library (std::stop_source). The release build still warns.
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    # Programs of this build are not position-independent: the undefined-behaviour checks' data
    # is millions of pointers, and in a PIE each one is a relocation stored in the file (a third
    # of a test program) and applied at every start, which every test case pays as it runs in a
    # process of its own. The code stays -fPIC where Qt asks for it.
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_link_options(${target} PRIVATE -no-pie)
    endif()
  endif()
  if(VELMARIN_FUZZ)
    # Coverage for libFuzzer everywhere in our code; the fuzz targets add the fuzzer's own main.
    target_compile_options(${target} PRIVATE ${VELMARIN_FUZZ_CODE} -fsanitize=fuzzer-no-link,address,undefined
                                             -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# Heavy third-party headers parsed once instead of once per source file. Only the declarations
# of nlohmann's JSON: its full header costs every unit over a CPU-second of template work even
# from a precompiled header, so only the sources that use JSON include it.
set(VELMARIN_COMMON_PCH <nlohmann/json_fwd.hpp> <string> <vector> <optional> <filesystem> <functional> <memory>
                        <mutex> <map>)
# velmarin_precompile(target [header...] [LIBS library...])
# Precompiles the common headers and the given ones for the target. Targets with the same
# headers and compile options share one precompiled header, built once by a small object
# library of its own (velmarin_pch_<n>) instead of once per target; LIBS are what the
# headers need (nlohmann's JSON is always there), linked to the target as well. Call it
# after the target's compile options are set: a header precompiled with other options or
# defines is refused (-Winvalid-pch, an error under -Werror, naming what differs), and a
# changed option makes another shared header instead.
function(velmarin_precompile target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LIBS")
  set(headers ${VELMARIN_COMMON_PCH} ${arg_UNPARSED_ARGUMENTS})
  get_target_property(options ${target} COMPILE_OPTIONS)
  if(NOT options)
    set(options)
  endif()
  string(SHA1 key "${options}|${headers}|${arg_LIBS}")
  get_property(keys GLOBAL PROPERTY VELMARIN_PCH_KEYS)
  list(FIND keys "${key}" index)
  if(index EQUAL -1)
    list(LENGTH keys index)
    set(donor "velmarin_pch_${index}")
    set(source "${CMAKE_BINARY_DIR}/velmarin-pch/${donor}.cpp")
    file(CONFIGURE OUTPUT "${source}" CONTENT "// Compiled only for its precompiled header.\n")
    add_library(${donor} OBJECT "${source}")
    set_target_properties(${donor} PROPERTIES COMPILE_OPTIONS "${options}")
    target_link_libraries(${donor} PRIVATE nlohmann_json::nlohmann_json ${arg_LIBS})
    target_precompile_headers(${donor} PRIVATE ${headers})
    set_property(GLOBAL APPEND PROPERTY VELMARIN_PCH_KEYS "${key}")
  else()
    set(donor "velmarin_pch_${index}")
  endif()
  target_precompile_headers(${target} REUSE_FROM ${donor})
  # The defines those libraries bring must be the target's too.
  target_link_libraries(${target} PRIVATE nlohmann_json::nlohmann_json ${arg_LIBS})
endfunction()

# Test programs: the sanitizer build compiles them at -O0 and without the undefined-behaviour
# checks (a third of a test unit's compile), since test sources are most of its compile time
# and the code they test keeps both checks and -O1 in its libraries. Tests share one
# precompiled header with GoogleTest and GoogleMock in it; HEADERS and LIBS add to it as
# for velmarin_precompile (and make a header of their own).
function(velmarin_test_defaults target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "HEADERS;LIBS")
  if(VELMARIN_SANITIZE)
    target_compile_options(${target} PRIVATE -O0 -fno-sanitize=undefined)
  endif()
  velmarin_precompile(${target} <gtest/gtest.h> <gmock/gmock.h> ${arg_HEADERS} LIBS GTest::gtest GTest::gmock ${arg_LIBS})
endfunction()

# Compiles a target's sources in batches (CMake's unity build) of sixteen, or SIZE: files of one
# target share most headers and templates, and a batch parses them and emits their inline
# code once; one batch of sixteen costs two-thirds of two batches of eight.
# A file whose local helpers share a name with another file's of the target is listed in
# cmake/unity-alone.txt and compiled on its own; a clash left out of the list fails to compile,
# it can't go unnoticed. Sources with options of their own are never batched.
function(velmarin_batch_sources target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SIZE" "")
  if(NOT arg_SIZE)
    set(arg_SIZE 16)
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${arg_SIZE})
  file(STRINGS "${PROJECT_SOURCE_DIR}/cmake/unity-alone.txt" alone REGEX "^[^#]")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/unity-alone.txt")
  get_target_property(sources ${target} SOURCES)
  foreach(file IN LISTS alone)
    set(path "${PROJECT_SOURCE_DIR}/${file}")
    if(path IN_LIST sources)
      set_source_files_properties("${path}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# Sources of one area: every .cpp in the folder, so adding a file needs no edit here.
function(velmarin_glob_sources out)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS "${dir}/*.cpp")
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()
