# The Windows program: one self-contained, hardened conncheck.exe.
#
# Defines conncheck_windows_libraries, the static libcurl with what it needs, in link order, and
# nlohmann_json::nlohmann_json, the report's header-only JSON library as the dependency build
# staged it: the same target a Linux build gets from find_package, so the targets that use it need
# not know which build they are in.
# Everything is linked statically (C++ runtime, winpthreads, libcurl, OpenSSL, nghttp2), so the
# executable imports nothing but Windows' own DLLs.

enable_language(RC)

find_path(CURL_INCLUDE_DIR curl/curl.h REQUIRED)
foreach(name curl nghttp2 ssl crypto delayimp)
  find_library(CONNCHECK_${name}_LIBRARY NAMES ${name} lib${name}.a REQUIRED)
endforeach()

# Windows looks for a DLL outside its KnownDLLs list in the executable's own folder first. Such
# DLLs (two that libcurl and OpenSSL use, two that the machine's facts are read with) are
# delay-loaded: their first call loads them, after the program has limited the DLL search to the
# system directory. The delay-import libraries are
# made here from mingw's import libraries, with every function those export.
find_program(CONNCHECK_DLLTOOL NAMES x86_64-w64-mingw32-dlltool REQUIRED)
find_program(CONNCHECK_NM NAMES x86_64-w64-mingw32-nm REQUIRED)
set(CONNCHECK_DELAY_LOADED_DLLS bcrypt crypt32 iphlpapi winhttp)
set(delay_libraries "")
foreach(dll ${CONNCHECK_DELAY_LOADED_DLLS})
  find_library(CONNCHECK_${dll}_IMPORT_LIBRARY NAMES lib${dll}.a REQUIRED)
  execute_process(COMMAND ${CONNCHECK_NM} -g ${CONNCHECK_${dll}_IMPORT_LIBRARY}
                  OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL " I __imp_[A-Za-z0-9_]+" imports "${symbols}")
  list(TRANSFORM imports REPLACE " I __imp_" "")
  list(REMOVE_DUPLICATES imports)
  list(JOIN imports "\n" exports)
  set(def ${CMAKE_CURRENT_BINARY_DIR}/${dll}-delay.def)
  file(WRITE ${def} "LIBRARY ${dll}.dll\nEXPORTS\n${exports}\n")
  set(library ${CMAKE_CURRENT_BINARY_DIR}/lib${dll}-delay.a)
  add_custom_command(OUTPUT ${library}
                     COMMAND ${CONNCHECK_DLLTOOL} --input-def ${def} --dllname ${dll}.dll
                             --output-delaylib ${library}
                     DEPENDS ${def} VERBATIM)
  list(APPEND delay_libraries ${library})
endforeach()
add_custom_target(conncheck_delay_libraries DEPENDS ${delay_libraries})

# Every Windows program of the project (built for Windows 10 and 11, as the toolchain file says):
# a static runtime; address space
# layout randomisation with a 64-bit base and data execution prevention.
add_library(conncheck_windows_hardening INTERFACE)
target_compile_definitions(conncheck_windows_hardening INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_options(conncheck_windows_hardening INTERFACE
  -static -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat)

add_library(conncheck_windows_libraries INTERFACE)
add_dependencies(conncheck_windows_libraries conncheck_delay_libraries)
target_include_directories(conncheck_windows_libraries INTERFACE ${CURL_INCLUDE_DIR})
target_compile_definitions(conncheck_windows_libraries INTERFACE CURL_STATICLIB)
# Static archives in dependency order; the delay-import libraries come before the system's import
# libraries, so that they are the ones that satisfy the calls.
target_link_libraries(conncheck_windows_libraries INTERFACE
  ${CONNCHECK_curl_LIBRARY} ${CONNCHECK_nghttp2_LIBRARY} ${CONNCHECK_ssl_LIBRARY}
  ${CONNCHECK_crypto_LIBRARY} ${delay_libraries} ${CONNCHECK_delayimp_LIBRARY}
  ws2_32 advapi32 user32 conncheck_windows_hardening)

# In a folder of its own in the prefix, so that its include path reaches no other header there,
# and never /usr/include, whose headers are the build machine's, not mingw's.
find_path(CONNCHECK_NLOHMANN_JSON_INCLUDE_DIR nlohmann/json.hpp
          PATHS ${CONNCHECK_WINDOWS_DEPS}/include/nlohmann-json NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${CONNCHECK_NLOHMANN_JSON_INCLUDE_DIR})
endif()

# The version resource and the application manifest.
configure_file(${PROJECT_SOURCE_DIR}/src/app/conncheck.exe.manifest
               ${CMAKE_CURRENT_BINARY_DIR}/conncheck.exe.manifest @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/src/app/conncheck.rc.in
               ${CMAKE_CURRENT_BINARY_DIR}/conncheck.rc @ONLY)
set(CONNCHECK_WINDOWS_RESOURCES ${CMAKE_CURRENT_BINARY_DIR}/conncheck.rc)
