# VELQUOR_SANITIZERS is a comma list handed to -fsanitize=, e.g. "address,undefined" or "thread".
set(VELQUOR_SANITIZERS "" CACHE STRING "Sanitizers to build with (comma separated)")
if(VELQUOR_SANITIZERS)
    add_compile_options(-fsanitize=${VELQUOR_SANITIZERS} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${VELQUOR_SANITIZERS})
endif()
