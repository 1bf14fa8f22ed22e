# Every third-party library the engine links. Installed by scripts/install-deps.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SDL2 REQUIRED)
find_package(X11 REQUIRED)
find_package(Vulkan REQUIRED)
find_package(Qt5 REQUIRED COMPONENTS Core Gui Widgets)
find_package(assimp REQUIRED)
# The exact predicates of the sweep that splits faces of many corners
# (header-only, over GMP).
set(CGAL_DO_NOT_WARN_ABOUT_CMAKE_BUILD_TYPE TRUE)
find_package(CGAL REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(glslang REQUIRED)
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)

add_library(brisnel_third_party INTERFACE)
target_include_directories(brisnel_third_party INTERFACE /usr/include/stb)
target_link_libraries(brisnel_third_party INTERFACE
  Threads::Threads
  SDL2::SDL2
  X11::X11
  Vulkan::Vulkan
  Qt5::Core Qt5::Gui Qt5::Widgets
  assimp::assimp
  CGAL::CGAL
  nlohmann_json::nlohmann_json
  glslang::glslang glslang::SPIRV glslang::glslang-default-resource-limits
  PkgConfig::BULLET
  PkgConfig::OPENAL
  PkgConfig::SNDFILE
  dl)
