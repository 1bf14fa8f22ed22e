// What the fuzz targets share: a headless engine made once per process, and a
// folder of their own below the working directory, so inside the game's data
// folder, where each input is written as the file the reader opens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brisnel {
class GameManager;
}

namespace brisnel::fuzz {

// The engine (memory root, scene graph, resource manager and scene loader,
// no window, no GPU), made on first use and kept for the whole run.
GameManager* Engine();

// This process's folder, relative to the working directory and ending in '/'.
// It is made on first use and removed when the process exits normally.
const std::string& Folder();

// Writes the bytes as the file `name` of the folder; returns its relative path.
std::string WriteInput(const std::string& name, const std::uint8_t* data, std::size_t size);

// Writes an OBJ model and its material file from one input, the OBJ text,
// then a line "#mtl" and the material text: "model.obj" and the "model.mtl"
// it names. Returns the model's path.
std::string WriteObjAndMaterial(std::string_view input);

// A failed check of the reader's result: reported as a crash.
[[noreturn]] void Fail(const std::string& what);

}  // namespace brisnel::fuzz
