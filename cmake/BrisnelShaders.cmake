# The HLSL shaders, compiled ahead by glslangValidator into SPIR-V and
# embedded as C arrays. Every shaders/**/<name>_vs.hlsl and <name>_ps.hlsl is
# an entry file (entry point "main"); the others are includes. Each entry file
# gives ${CMAKE_BINARY_DIR}/generated/shaders/<folder>/<name>.h holding
# `const uint32_t g_<name>[]`.
find_program(GLSLANG_VALIDATOR glslangValidator REQUIRED)

set(BRISNEL_SHADER_DIR ${CMAKE_SOURCE_DIR}/shaders)
set(BRISNEL_SHADER_OUT ${CMAKE_BINARY_DIR}/generated/shaders)
set(BRISNEL_SHADER_WRAP ${CMAKE_BINARY_DIR}/shader_wrappers)

# The same settings as the run-time compiler (platform/d3dcompiler): HLSL,
# Vulkan SPIR-V, HLSL constant-buffer packing, HLSL register classes mapped to
# bindings in set 0 (b n -> n, t n -> 16 + n, s n -> 32 + n, u n -> 48 + n),
# semantic names kept for the input layouts.
set(BRISNEL_SHADER_FLAGS
  -D -V --hlsl-offsets --hlsl-iomap -fhlsl_functionality1 -e main
  --shift-cbuffer-binding 0 --shift-texture-binding 16
  --shift-sampler-binding 32 --shift-uav-binding 48)

file(GLOB_RECURSE BRISNEL_SHADER_ENTRY_FILES CONFIGURE_DEPENDS
  ${BRISNEL_SHADER_DIR}/*_vs.hlsl ${BRISNEL_SHADER_DIR}/*_ps.hlsl)
file(GLOB_RECURSE BRISNEL_SHADER_ALL_FILES CONFIGURE_DEPENDS ${BRISNEL_SHADER_DIR}/*.hlsl)

set(BRISNEL_SHADER_HEADERS)
foreach(source ${BRISNEL_SHADER_ENTRY_FILES})
  get_filename_component(name ${source} NAME_WE)
  file(RELATIVE_PATH relative ${BRISNEL_SHADER_DIR} ${source})
  get_filename_component(folder ${relative} DIRECTORY)
  if(name MATCHES "_vs$")
    set(stage vert)
  else()
    set(stage frag)
  endif()

  # glslangValidator has no option for the matrix packing: a wrapper sets it
  # and includes the source, so every matrix arrives row by row as the CPU
  # writes it. Its name must differ from every source's: the folder of the
  # including file is searched first, and a wrapper that found itself would
  # include itself without end.
  set(wrapper ${BRISNEL_SHADER_WRAP}/${relative}.wrapper)
  file(CONFIGURE OUTPUT ${wrapper}
    CONTENT "#pragma pack_matrix(row_major)\n#include \"${relative}\"\n")

  if(folder)
    set(header ${BRISNEL_SHADER_OUT}/${folder}/${name}.h)
  else()
    set(header ${BRISNEL_SHADER_OUT}/${name}.h)
  endif()
  get_filename_component(header_dir ${header} DIRECTORY)
  add_custom_command(
    OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${header_dir}
    COMMAND ${GLSLANG_VALIDATOR} ${BRISNEL_SHADER_FLAGS} -S ${stage} --vn g_${name}
            -I${BRISNEL_SHADER_DIR}
            --depfile ${header}.d -o ${header} ${wrapper}
    DEPENDS ${source} ${wrapper} ${GLSLANG_VALIDATOR}
    DEPFILE ${header}.d
    COMMENT "Compiling shader ${relative}"
    VERBATIM)
  list(APPEND BRISNEL_SHADER_HEADERS ${header})
endforeach()

add_custom_target(brisnel_shaders DEPENDS ${BRISNEL_SHADER_HEADERS}
  SOURCES ${BRISNEL_SHADER_ALL_FILES})
add_dependencies(brisnel brisnel_shaders)

# glslang is built without RTTI, so the sanitizer's check of dynamic types
# cannot follow its classes in the file that derives from them.
if(BRISNEL_SANITIZE)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/platform/d3dcompiler/d3dcompiler.cpp
    PROPERTIES COMPILE_OPTIONS -fno-sanitize=vptr)
endif()
