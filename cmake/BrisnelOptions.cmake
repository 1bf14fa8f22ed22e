# Compiler options shared by every target of the project.
add_library(brisnel_options INTERFACE)
# Assertions name files relative to the repository root. The shared compiler
# cache hands the compiler source paths relative to the build tree, so both
# spellings of the root are mapped.
file(RELATIVE_PATH BRISNEL_SOURCE_FROM_BUILD ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
string(REGEX REPLACE "/$" "" BRISNEL_SOURCE_FROM_BUILD "${BRISNEL_SOURCE_FROM_BUILD}")
target_compile_options(brisnel_options INTERFACE
  -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers
  -fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=
  -fmacro-prefix-map=${BRISNEL_SOURCE_FROM_BUILD}/=)
# No -ffast-math anywhere: the math values must produce NaN and infinity
# exactly as IEEE arithmetic does.
target_compile_options(brisnel_options INTERFACE -msse2 -fno-fast-math)

if(BRISNEL_SANITIZE)
  target_compile_options(brisnel_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(brisnel_options INTERFACE -fsanitize=address,undefined)
  # The standard library's own bounds checks: a read past a string_view's
  # length that stays inside its buffer is no fault to AddressSanitizer.
  target_compile_definitions(brisnel_options INTERFACE BRISNEL_SANITIZE=1 _GLIBCXX_ASSERTIONS)
endif()

# Fuzzing: every engine object is instrumented for libFuzzer's coverage and
# checked by AddressSanitizer; only the targets link libFuzzer's driver.
if(BRISNEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT CMAKE_C_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "BRISNEL_FUZZ needs Clang (scripts/fuzz configures clang-14)")
  endif()
  if(BRISNEL_SANITIZE)
    message(FATAL_ERROR "BRISNEL_FUZZ brings its own sanitizer; leave BRISNEL_SANITIZE off")
  endif()
  target_compile_options(brisnel_options INTERFACE
    -fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer)
  target_link_options(brisnel_options INTERFACE -fsanitize=address)
  target_compile_definitions(brisnel_options INTERFACE BRISNEL_FUZZ=1 _GLIBCXX_ASSERTIONS)
endif()
