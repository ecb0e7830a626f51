# Cross-compile for 32-bit Windows with Debian's clang and lld, on the
# MinGW-w64 headers and libraries of the GCC cross-compiler: clang finds
# the C headers itself, GCC's C++ library where that GCC says it lives.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET i686-w64-mingw32)
set(CMAKE_CXX_COMPILER_TARGET i686-w64-mingw32)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
execute_process(COMMAND i686-w64-mingw32-g++ -print-libgcc-file-name
                OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(gcc_dir "${libgcc}" DIRECTORY)
set(CMAKE_CXX_FLAGS_INIT "-isystem ${gcc_dir}/include/c++ -isystem ${gcc_dir}/include/c++/i686-w64-mingw32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -L${gcc_dir}")
# -O2 in every configuration: clang 14 and GCC 12's libstdc++ disagree on
# who pops the hidden result pointer of a member function that returns a
# class (std::string::substr, say); at -Os and -O0 clang's calls into the
# library unbalance the stack, at -O2 they are inlined.
foreach(lang C CXX)
    set(CMAKE_${lang}_FLAGS_DEBUG "-O2 -g" CACHE STRING "")
    set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO "-O2 -g -DNDEBUG" CACHE STRING "")
    foreach(config RELEASE MINSIZEREL)
        set(CMAKE_${lang}_FLAGS_${config} "-O2 -DNDEBUG" CACHE STRING "")
    endforeach()
endforeach()
