# The client header and the examples compile as C89, C99 and C11, and as
# C++, with every warning an error: a caller may build with any of them.
#   cmake -DC_COMPILER=... -DCXX_COMPILER=... [-DTARGET=...] -DSOURCE_DIR=... -P client_header_standards.cmake
set(failed "")
set(target_option "")
if(TARGET)
    set(target_option "--target=${TARGET}")  # clang, cross-compiling
endif()
foreach(language_standard c:c89 c:c99 c:c11 c++:c++98 c++:c++11 c++:c++17)
    string(REPLACE ":" ";" pair "${language_standard}")
    list(GET pair 0 language)
    list(GET pair 1 standard)
    if(language STREQUAL "c")
        set(compiler "${C_COMPILER}")
    else()
        set(compiler "${CXX_COMPILER}")
    endif()
    foreach(source examples/client.c examples/caller.c)
        execute_process(
            COMMAND "${compiler}" ${target_option} -x ${language} -std=${standard} -pedantic-errors -Wall -Wextra -Werror
                    -fsyntax-only -I "${SOURCE_DIR}/client" "${SOURCE_DIR}/${source}"
            RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(result EQUAL 0)
            message("ok: ${source} as ${standard}")
        else()
            message("Test failed: ${source} as ${standard}:\n${output}")
            list(APPEND failed "${standard}")
        endif()
    endforeach()
endforeach()
if(failed)
    message(FATAL_ERROR "the header does not compile as: ${failed}")
endif()
