// A model load through the engine's model loader (import, vertex and index
// conversion, materials with their decoded texture maps, node tree) against
// Assimp's import alone with the same post-processing, on the game's arena,
// on a generated model of 100,000 triangles, and on faces of many corners
// beside the same corners written as triangles. Compare each loader time
// with its Assimp peer, and the saw-tooth face with the gear of about as many
// corners. The engine runs headless: nothing is uploaded. The
// arena's loader time is mostly the decoding of its fifteen texture maps,
// which Assimp does not do; the decoding alone is measured beside it. The
// material switch storm is the costliest material searching a model may ask
// of Assimp: its loader time is mostly Assimp's, the look through it before
// the import a small part.
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/peers.h"
#include "core/memory/allocators/free_list_allocator.h"
#include "core/memory/allocators/memory_manager.h"
#include "core/resources/model.h"
#include "core/resources/model_loader.h"
#include "core/resources/obj_material_file.h"
#include "core/resources/texture.h"
#include "core/scene_graph/game_manager.h"

namespace {

constexpr unsigned int kImportFlags =
    aiProcess_CalcTangentSpace | aiProcess_Triangulate | aiProcess_GenNormals | aiProcess_FlipUVs;
constexpr const char* kArena = "../../models/arena/arena.obj";

// A 250 x 200 grid of quads, two triangles each, with positions, texture
// coordinates and normals, written once per run.
const std::string& GeneratedModel() {
  static const std::string path = [] {
    const std::string file =
        (std::filesystem::temp_directory_path() / "brisnel_bench_100k_triangles.obj").string();
    std::ostringstream obj;
    constexpr int kColumns = 250;
    constexpr int kRows = 200;
    for (int z = 0; z <= kRows; ++z) {
      for (int x = 0; x <= kColumns; ++x) {
        obj << "v " << x << " " << ((x * 7 + z * 3) % 5) * 0.1 << " " << z << "\n";
        obj << "vt " << x / double(kColumns) << " " << z / double(kRows) << "\n";
      }
    }
    obj << "vn 0 1 0\n";
    for (int z = 0; z < kRows; ++z) {
      for (int x = 0; x < kColumns; ++x) {
        const int a = z * (kColumns + 1) + x + 1;
        const int b = a + 1;
        const int c = a + kColumns + 1;
        const int d = c + 1;
        obj << "f " << a << "/" << a << "/1 " << c << "/" << c << "/1 " << b << "/" << b << "/1\n";
        obj << "f " << b << "/" << b << "/1 " << c << "/" << c << "/1 " << d << "/" << d << "/1\n";
      }
    }
    std::ofstream(file) << obj.str();
    return file;
  }();
  return path;
}

// An OBJ file of `faces` faces over one outline of `corners` corners, written
// once per run under `name`: as faces of all the corners, or (`fan`) as the
// triangles of a fan over the same corners, the same model already split.
// The outline is a gear (a star of `corners` / 2 teeth) when `gear` is set,
// else a circle.
std::string OutlineModel(const std::string& name, int corners, int faces, bool gear, bool fan) {
  const std::string file = (std::filesystem::temp_directory_path() / name).string();
  std::ostringstream obj;
  obj.precision(9);
  for (int i = 0; i < corners; ++i) {
    const double angle = 2 * 3.14159265358979 * i / corners;
    const double radius = gear && i % 2 == 1 ? 1.3 : 1.0;
    obj << "v " << radius * std::cos(angle) << " " << radius * std::sin(angle) << " 0\n";
  }
  for (int f = 0; f < faces; ++f) {
    if (fan) {
      for (int i = 2; i < corners; ++i) obj << "f 1 " << i << " " << i + 1 << "\n";
    } else {
      obj << "f";
      for (int i = 1; i <= corners; ++i) obj << " " << i;
      obj << "\n";
    }
  }
  std::ofstream(file) << obj.str();
  return file;
}

// `materials` materials of short names of one length in a material file, and
// as many switches between the last two as `percent` of the bound on material
// searches admits (the searches cost most there: each passes every material
// before), written once per run and size.
const std::string& SwitchStormModel(int materials, int percent) {
  static std::map<std::pair<int, int>, std::string> paths;
  std::string& path = paths[{materials, percent}];
  if (!path.empty()) return path;
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  const std::string stem = "brisnel_bench_switch_storm_" + std::to_string(materials) + "_" +
                           std::to_string(percent);
  auto name = [](int i) { return "m" + std::to_string(100000 + i).substr(1); };
  std::ostringstream mtl;
  for (int i = 0; i < materials; ++i) mtl << "newmtl " << name(i) << "\n";
  std::ofstream(folder / (stem + ".mtl")) << mtl.str();
  std::ostringstream obj;
  obj << "mtllib " << stem << ".mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  // After the default material; the file leaves the last one current.
  auto search = [&](int i) { return brisnel::obj::MaterialSearchCost(i + 1, i, 6, materials); };
  const std::uint64_t bound = brisnel::obj::MAX_MATERIAL_SEARCH_COST / 100 * percent;
  std::uint64_t cost = 0;
  for (int k = 0;; ++k) {
    const int material = k % 2 == 0 ? materials - 2 : materials - 1;
    if (cost + 2 * search(material) > bound) break;
    cost += 2 * search(material);
    obj << "usemtl " << name(material) << "\n";
  }
  path = (folder / (stem + ".obj")).string();
  std::ofstream(path) << obj.str();
  return path;
}

// A headless engine for the length of one benchmark: the loader carves the
// model's allocators from its memory root.
class Engine {
 public:
  Engine() : engine_(brisnel::GameManager::Create(400'000'000)) {
    engine_->Initialize("bench", 640, 480, brisnel::ManagerOptions::Headless());
    models_ = engine_->GetMemoryManager()->CreateAllocator<brisnel::FreeListAllocator>(
        brisnel::FreeListAllocator::RequiredSize(sizeof(brisnel::Model), 4));
  }
  ~Engine() {
    engine_->GetMemoryManager()->DestroyAllocator(models_);
    engine_->Shutdown();
    engine_->Destroy();
  }
  brisnel::FreeListAllocator* models() const { return models_; }

 private:
  brisnel::GameManager* engine_;
  brisnel::FreeListAllocator* models_;
};

// The loader announces every model on standard output; a benchmark does not.
class QuietOutput {
 public:
  QuietOutput() : previous_(std::cout.rdbuf(sink_.rdbuf())) {}
  ~QuietOutput() { std::cout.rdbuf(previous_); }

 private:
  std::ostringstream sink_;
  std::streambuf* previous_;
};

void LoadThroughModelLoader(benchmark::State& state, const std::string& path) {
  Engine engine;
  QuietOutput quiet;
  for (auto _ : state) {
    brisnel::Model* model = brisnel::ModelLoader::LoadModel(path, engine.models());
    benchmark::DoNotOptimize(model);
    if (model == nullptr) {
      state.SkipWithError("the model did not load");
      break;
    }
    engine.models()->Delete(model);
  }
}

void ImportWithAssimp(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, kImportFlags);
    benchmark::DoNotOptimize(scene);
    if (scene == nullptr) {
      state.SkipWithError("the model did not import");
      break;
    }
  }
}

void DecodeArenaMaps(benchmark::State& state) {
  std::vector<std::string> maps;
  for (const auto& entry : std::filesystem::directory_iterator("../../models/arena/textures")) {
    if (entry.path().extension() == ".png") maps.push_back(entry.path().string());
  }
  for (auto _ : state) {
    for (const std::string& map : maps) {
      brisnel::TextureFile file(map);
      benchmark::DoNotOptimize(file.GetData().pixels);
    }
  }
  state.counters["maps"] = static_cast<double>(maps.size());
}

void BM_ModelLoader_Arena(benchmark::State& state) { LoadThroughModelLoader(state, kArena); }
void BM_AssimpImport_Arena(benchmark::State& state) { ImportWithAssimp(state, kArena); }
void BM_ModelLoader_100kTriangles(benchmark::State& state) {
  LoadThroughModelLoader(state, GeneratedModel());
}
void BM_AssimpImport_100kTriangles(benchmark::State& state) {
  ImportWithAssimp(state, GeneratedModel());
}

// Faces of many corners, split by the loader, beside the same corners
// written as triangles.
const std::string& Gear60000() {
  static const std::string path =
      OutlineModel("brisnel_bench_gear_60000.obj", 60000, 1, true, false);
  return path;
}
const std::string& Gear60000Fan() {
  static const std::string path =
      OutlineModel("brisnel_bench_gear_60000_fan.obj", 60000, 1, true, true);
  return path;
}
// A slanted saw-tooth of 2 x `teeth` + 2 corners, the k-th tooth rising from
// (k, 0) to (k + teeth / 2, 1), closed over the top, written once per run:
// every long edge passes by half the teeth, the worst shape for a
// triangulation that pays for the triangles an edge crosses.
const std::string& SawTooth64002() {
  static const std::string path = [] {
    constexpr int kTeeth = 32000;
    const std::string file =
        (std::filesystem::temp_directory_path() / "brisnel_bench_saw_tooth_64002.obj").string();
    std::ostringstream obj;
    for (int k = 0; k < kTeeth; ++k) obj << "v " << k << " 0 0\nv " << k + kTeeth / 2 << " 1 0\n";
    obj << "v " << kTeeth - 1 + kTeeth / 2 << " 2 0\nv 0 2 0\nf";
    for (int i = 1; i <= 2 * kTeeth + 2; ++i) obj << " " << i;
    obj << "\n";
    std::ofstream(file) << obj.str();
    return file;
  }();
  return path;
}
const std::string& Circles48x1000() {
  static const std::string path =
      OutlineModel("brisnel_bench_circles_48x1000.obj", 1000, 48, false, false);
  return path;
}
const std::string& Circles48x1000Fan() {
  static const std::string path =
      OutlineModel("brisnel_bench_circles_48x1000_fan.obj", 1000, 48, false, true);
  return path;
}
void BM_ModelLoader_Gear60000CornerFace(benchmark::State& state) {
  LoadThroughModelLoader(state, Gear60000());
}
void BM_ModelLoader_Gear60000AsTriangles(benchmark::State& state) {
  LoadThroughModelLoader(state, Gear60000Fan());
}
void BM_ModelLoader_SawTooth64002CornerFace(benchmark::State& state) {
  LoadThroughModelLoader(state, SawTooth64002());
}
void BM_ModelLoader_48Faces1000Corners(benchmark::State& state) {
  LoadThroughModelLoader(state, Circles48x1000());
}
void BM_ModelLoader_48Faces1000CornersAsTriangles(benchmark::State& state) {
  LoadThroughModelLoader(state, Circles48x1000Fan());
}

// The arguments are the number of materials and the share of the bound the
// switches take, in percent.
void BM_ModelLoader_SwitchStorm(benchmark::State& state) {
  LoadThroughModelLoader(state, SwitchStormModel(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
}
void BM_AssimpImport_SwitchStorm(benchmark::State& state) {
  ImportWithAssimp(state, SwitchStormModel(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
}

BENCHMARK(BM_ModelLoader_Arena)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AssimpImport_Arena)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeArenaMaps)->Name("BM_TextureDecode_ArenaMaps")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelLoader_100kTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AssimpImport_100kTriangles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelLoader_Gear60000CornerFace)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ModelLoader_Gear60000AsTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ModelLoader_SawTooth64002CornerFace)->Unit(benchmark::kMillisecond)->UseRealTime();
// The face's shape costs the split no more than its size: goal within 2x.
BENCHMARK_PEER(BM_ModelLoader_SawTooth64002CornerFace, BM_ModelLoader_Gear60000CornerFace);
BENCHMARK(BM_ModelLoader_48Faces1000Corners)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ModelLoader_48Faces1000CornersAsTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();
// At the bound, and a small storm for the smoke test (bench/CMakeLists.txt).
BENCHMARK(BM_ModelLoader_SwitchStorm)
    ->Args({16000, 100})
    ->Args({1000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_AssimpImport_SwitchStorm)->Args({16000, 100})->Args({1000, 1})->Unit(benchmark::kMillisecond);

}  // namespace
