# Windows builds (cross-compiled with cmake/mingw-w64.cmake): definitions,
# a static runtime, the header-only libraries and the executables' resources.

enable_language(RC)

add_compile_definitions(
  _WIN32_WINNT=0x0A00 WINVER=0x0A00  # Windows 10 and later
  WIN32_LEAN_AND_MEAN NOMINMAX
  # The wide (W) Windows API everywhere: wxWidgets' headers take it for
  # granted, and a file that includes <windows.h> (through Asio) before them
  # would otherwise see the narrow declarations.
  UNICODE _UNICODE
  # MinGW declares localtime_r and gmtime_r under this name.
  _POSIX_THREAD_SAFE_FUNCTIONS=200112L
  # GCC 12's own semaphore for targets without futexes can miss a wake-up
  # (it tests the count and then waits without the lock), and a
  # std::stop_callback ending while its stop request runs waits on one: a
  # worker stopped that way never ends and the close hangs. The sem_t-based
  # semaphore has no such gap.
  _GLIBCXX_USE_POSIX_SEMAPHORE=1)
# No MinGW runtime DLLs beside the programs.
add_link_options(-static -static-libgcc -static-libstdc++)

if(CMAKE_CROSSCOMPILING)
  # Header-only libraries come from the build machine's Debian packages. Its
  # /usr/include also holds its own C library's headers, which must never
  # shadow MinGW's, so a folder of links to just these libraries stands in.
  set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
  foreach(library boost nlohmann rapidjson)
    if(NOT EXISTS /usr/include/${library})
      message(FATAL_ERROR "/usr/include/${library} is missing: run scripts/setup-windows")
    endif()
    file(MAKE_DIRECTORY ${host_headers})
    if(NOT EXISTS ${host_headers}/${library})
      file(CREATE_LINK /usr/include/${library} ${host_headers}/${library} SYMBOLIC)
    endif()
  endforeach()
  foreach(target Boost::headers nlohmann_json::nlohmann_json RapidJSON::RapidJSON)
    add_library(${target} INTERFACE IMPORTED)
    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${host_headers}
      INTERFACE_COMPILE_DEFINITIONS "$<$<STREQUAL:${target},Boost::headers>:BOOST_ALL_NO_LIB>")
  endforeach()
endif()

set(OPENSSL_USE_STATIC_LIBS TRUE)

# The icon in each executable (Explorer shows the first icon of the file);
# the window program also gets wxWidgets' own resources and manifest.
set(VELMORA_CLI_RESOURCES ${CMAKE_SOURCE_DIR}/resources/velmora-cli.rc)
set(VELMORA_GUI_RESOURCES ${CMAKE_SOURCE_DIR}/resources/velmora.rc)
# Resource files name the icon from the source tree's top.
string(APPEND CMAKE_RC_FLAGS " -I${CMAKE_SOURCE_DIR}")
