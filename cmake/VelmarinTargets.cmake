# Compile options for our own targets only; dependencies keep their own.
function(velmarin_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
  if(VELMARIN_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(VELMARIN_SANITIZE)
    # The sanitizer build only runs tests: -O1 and line tables keep the reports readable
    # at a fraction of -O2 -g's compile time. These come after the build type's flags, so they win.
    target_compile_options(${target} PRIVATE -O1 -g1 -fsanitize=address,undefined -fno-sanitize-recover=undefined
                                             -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(VELMARIN_FUZZ)
    # Coverage for libFuzzer everywhere in our code; the fuzz targets add the fuzzer's own main.
    target_compile_options(${target} PRIVATE -O1 -g -fsanitize=fuzzer-no-link,address,undefined
                                             -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# Heavy third-party headers parsed once per target instead of once per source file.
set(VELMARIN_COMMON_PCH <nlohmann/json.hpp> <string> <vector> <optional> <filesystem> <functional> <memory>
                        <mutex> <map>)
function(velmarin_precompile target)
  target_precompile_headers(${target} PRIVATE ${VELMARIN_COMMON_PCH} ${ARGN})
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
