# Compiler options shared by every target of the project.
add_library(brisnel_options INTERFACE)
target_compile_options(brisnel_options INTERFACE
  -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers
  # Assertions name files relative to the repository root.
  -fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=)
# No -ffast-math anywhere: the math values must produce NaN and infinity
# exactly as IEEE arithmetic does.
target_compile_options(brisnel_options INTERFACE -msse2 -fno-fast-math)

if(BRISNEL_SANITIZE)
  target_compile_options(brisnel_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(brisnel_options INTERFACE -fsanitize=address,undefined)
  target_compile_definitions(brisnel_options INTERFACE BRISNEL_SANITIZE=1)
endif()
