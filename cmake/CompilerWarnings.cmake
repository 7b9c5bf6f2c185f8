# Warnings for our own targets only; third-party headers come in as SYSTEM includes.
# -Wnull-dereference is left out: at -O2 GCC 12 reports it inside inlined libstdc++ stream code.
function(velquor_set_warnings target)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${VELQUOR_WARNINGS_AS_ERRORS}>:/WX>)
    else()
        target_compile_options(${target} PRIVATE
            -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
            -Woverloaded-virtual -Wconversion -Wsign-conversion
            -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
            $<$<BOOL:${VELQUOR_WARNINGS_AS_ERRORS}>:-Werror>)
    endif()
endfunction()
