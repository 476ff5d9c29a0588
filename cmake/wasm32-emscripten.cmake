# Building the web page's WebAssembly with Debian's emscripten, against GMP and MPFR built for it
# by tools/build-wasm-libraries.sh (ORLENDA_WASM_PREFIX: where they are installed). Programs
# built with it run under Node.js.
# Node.js as it is, without the options emscripten's settings would give it (which this one refuses).
find_program(ORLENDA_NODE NAMES node nodejs REQUIRED NO_CMAKE_FIND_ROOT_PATH)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ORLENDA_NODE} CACHE FILEPATH "What runs the programs built")
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
if(NOT ORLENDA_WASM_PREFIX)
  message(FATAL_ERROR "ORLENDA_WASM_PREFIX: the folder that tools/build-wasm-libraries.sh printed")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${ORLENDA_WASM_PREFIX})
set(ENV{PKG_CONFIG_LIBDIR} ${ORLENDA_WASM_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
# The WebAssembly inside the script: this emscripten's loader would fetch a .wasm beside it by a
# file path, which Node.js's fetch refuses; and a page of one script loads from any folder.
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -sSINGLE_FILE=1")
