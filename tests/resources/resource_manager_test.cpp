/*
 * Tests ResourceManager's cache of textures and models, which is keyed by the exact path string.
 * Covered cases are cache hits, unloading and loading again, replacement through LoadTexture, a
 * missing texture, and the round trip of the manager's memory through the engine's root allocator.
 * The fixture starts a headless engine that has the manager, takes the global manager, and gives
 * each test a scratch folder. Each test writes a tiny PNG or a one-triangle OBJ into that folder.
 * Model loads print "Loading model", so tests capture output and count that line to tell a real
 * read from a cache hit. The last test loads the arena model from the repository's own data.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/memory/allocators/free_list_allocator.h"
#include "core/memory/allocators/memory_manager.h"
#include "core/resources/model.h"
#include "core/resources/resource_manager.h"
#include "core/resources/texture.h"
#include "core/scene_graph/accessors.h"
#include "tests/resources/resource_fixtures.h"

namespace {

using brisnel::ResourceManager;
using brisnel::testing::CaptureOutput;
using brisnel::testing::CountOccurrences;
using brisnel::testing::HeadlessEngine;
using brisnel::testing::ScratchFolder;

// Members are initialized in declaration order, so engine_ exists before manager_ asks for the
// global manager, which is null in an engine started without resources.
class ResourceManagerTest : public ::testing::Test {
 protected:
  HeadlessEngine engine_{/*resources=*/true};
  ResourceManager* manager_ = brisnel::GetResourceManager();
  ScratchFolder folder_;
};

TEST_F(ResourceManagerTest, TheSamePathGivesTheSameObject) {
  // WritePng returns the path it wrote, and that exact string becomes the cache key; the second
  // argument is the width, as the replacement test shows.
  const std::string image = folder_.WritePng("a.png", 2, 2, 4, {1, 2, 3, 4});
  const std::string model = folder_.Write("m.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  brisnel::Texture* texture = manager_->GetTexture(image);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(manager_->GetTexture(image), texture);
  EXPECT_TRUE(manager_->IsTextureLoaded(image));

  brisnel::Model* first = nullptr;
  // Both calls run inside one capture, so a count of one "Loading model" line proves the second
  // call was served from the cache.
  const std::string output = CaptureOutput([&] {
    first = manager_->GetModel(model);
    EXPECT_EQ(manager_->GetModel(model), first);
  });
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(CountOccurrences(output, "Loading model"), 1);
  EXPECT_TRUE(manager_->IsModelLoaded(model));

  // Another way of writing the same file's path is another entry.
  const std::string other = "./" + image;
  // Only the string is compared, so the new entry keeps the spelling it was asked with, even
  // though it reaches the same file.
  brisnel::Texture* again = manager_->GetTexture(other);
  EXPECT_NE(again, texture);
  EXPECT_EQ(again->GetPath(), other);
}

TEST_F(ResourceManagerTest, UnloadEmptiesTheEntryAndGetLoadsAgain) {
  const std::string image = folder_.WritePng("a.png", 2, 2, 4, {1, 2, 3, 4});
  const std::string model = folder_.Write("m.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  ASSERT_NE(manager_->GetTexture(image), nullptr);
  CaptureOutput([&] { ASSERT_NE(manager_->GetModel(model), nullptr); });

  // Unloading leaves an empty entry behind, which IsTextureLoaded and IsModelLoaded report as not
  // loaded.
  manager_->UnloadTexture(image);
  manager_->UnloadModel(model);
  EXPECT_FALSE(manager_->IsTextureLoaded(image));
  EXPECT_FALSE(manager_->IsModelLoaded(model));
  // Unloading twice, or a path never loaded, changes nothing.
  manager_->UnloadTexture(image);
  manager_->UnloadTexture("never");
  manager_->UnloadModel("never");
  EXPECT_FALSE(manager_->IsTextureLoaded("never"));

  EXPECT_NE(manager_->GetTexture(image), nullptr);
  EXPECT_TRUE(manager_->IsTextureLoaded(image));
  // One "Loading model" line here shows that the unloaded model is read from disk again rather
  // than revived.
  const std::string output = CaptureOutput([&] { EXPECT_NE(manager_->GetModel(model), nullptr); });
  EXPECT_EQ(CountOccurrences(output, "Loading model"), 1);
}

TEST_F(ResourceManagerTest, LoadReplacesTheObjectOfThePath) {
  const std::string image = folder_.WritePng("a.png", 2, 2, 4, {1, 2, 3, 4});
  ASSERT_NE(manager_->GetTexture(image), nullptr);
  folder_.WritePng("a.png", 5, 1, 4, {1, 2, 3, 4});
  // LoadTexture always reads the file and replaces the object stored under the path, so the width
  // of 5 from the rewritten PNG shows up and GetTexture now returns the replacement.
  brisnel::Texture* second = manager_->LoadTexture(image);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(manager_->GetTexture(image), second);
  EXPECT_EQ(second->GetData().width, 5);
}

TEST_F(ResourceManagerTest, AMissingTextureIsStillATextureWithOneWarning) {
  const std::string missing = folder_.path() + "missing.png";
  brisnel::Texture* texture = nullptr;
  // A missing file still yields a 1-pixel-wide texture, which is cached, so the second call
  // neither reloads nor warns again and the warning count stays at one.
  const std::string output = CaptureOutput([&] {
    texture = manager_->GetTexture(missing);
    EXPECT_EQ(manager_->GetTexture(missing), texture);
  });
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->GetData().width, 1);
  EXPECT_EQ(CountOccurrences(output, "Warning: Tried to load a texture (" + missing + ")"), 1);
}

// An engine with the manager and one without, each from its start-up to its
// shutdown: the manager's two allocators are the difference at start-up, and
// everything the root handed out, the loaded model's own allocators among it,
// is back at shutdown.
TEST(ResourceManagerMemoryTest, TheEngineMakesOneAndGivesItsMemoryBack) {
  ScratchFolder folder;
  const std::string image = folder.WritePng("a.png", 2, 2, 4, {1, 2, 3, 4});
  const std::string model = folder.Write("m.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  struct RootUse {
    std::uint64_t bytes;
    std::uint64_t blocks;
  };
  // Reads the root allocator's used bytes and live block count; the lambda goes through the
  // engine, so it must be called before Destroy.
  const auto root_use = [](brisnel::GameManager* engine) {
    const brisnel::FreeListAllocator* root = engine->GetMemoryManager()->GetRootAllocator();
    return RootUse{root->GetUsedMemory(), root->GetNumAllocations()};
  };
  // Indexed by the bool: started[0] is the run without the manager and started[1] the run with it.
  RootUse started[2] = {};
  for (const bool resources : {false, true}) {
    brisnel::GameManager* engine = brisnel::GameManager::Create(300'000'000);
    ASSERT_NE(engine, nullptr);
    // Measured before Initialize, so the difference taken after it is exactly what start-up took
    // from the root.
    const RootUse before = root_use(engine);
    brisnel::ManagerOptions options = brisnel::ManagerOptions::Headless();
    options.resources = resources;
    engine->Initialize("resources", 1280, 720, options);
    started[resources] = {root_use(engine).bytes - before.bytes,
                          root_use(engine).blocks - before.blocks};
    ResourceManager* manager = brisnel::GetResourceManager();
    EXPECT_EQ(manager != nullptr, resources);
    if (manager != nullptr) {
      EXPECT_EQ(engine->GetResourceManager(), manager);
      EXPECT_NE(manager->GetTexture(image), nullptr);
      CaptureOutput([&] { EXPECT_NE(manager->GetModel(model), nullptr); });
      // After the loads the root holds more blocks than it did right after start-up, showing that
      // textures and models draw on it.
      EXPECT_GT(root_use(engine).blocks, before.blocks + started[resources].blocks);
    }
    engine->Shutdown();
    // Shutdown must bring both counts back to their values from before Initialize, whether or not
    // the manager existed.
    EXPECT_EQ(root_use(engine).bytes, before.bytes) << "with the manager: " << resources;
    EXPECT_EQ(root_use(engine).blocks, before.blocks) << "with the manager: " << resources;
    engine->Destroy();
  }
  // Exactly two extra blocks with the manager, namely its two allocators.
  EXPECT_EQ(started[1].blocks - started[0].blocks, 2u);
  // Each of those allocators is at least as large as RequiredSize reports for 1000 objects of
  // sizeof(Texture).
  EXPECT_GE(started[1].bytes - started[0].bytes,
            2 * brisnel::FreeListAllocator::RequiredSize(sizeof(brisnel::Texture), 1000));
}

TEST(ResourceManagerMemoryTest, ShutdownReturnsEveryAllocatorToTheMemoryRoot) {
  ScratchFolder folder;
  const std::string image = folder.WritePng("a.png", 2, 2, 4, {1, 2, 3, 4});
  const std::string model = folder.Write("m.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  // No engine-owned manager exists here, so the only change in root use comes from the manager
  // built in the inner scope.
  HeadlessEngine engine(/*resources=*/false);
  const std::uint64_t before = engine.RootUsedMemory();
  {
    // The scope makes the destructor run before the final check, which then finds the root exactly
    // as it was before.
    ResourceManager manager;
    EXPECT_GT(engine.RootUsedMemory(), before);
    manager.GetTexture(image);
    CaptureOutput([&] { manager.GetModel(model); });
    manager.UnloadTexture(image);  // an empty entry is skipped on destruction
  }
  EXPECT_EQ(engine.RootUsedMemory(), before);
}

}  // namespace

namespace {

// Reads repository data from ../../models, relative to the build/bin working directory. No
// "Warning" line means that every texture the model names was found, and each of the 15 textures
// must be 512 pixels wide.
TEST(ResourceManagerGameDataTest, TheArenaLoadsWithEveryMap) {
  HeadlessEngine engine(/*resources=*/true);
  brisnel::Model* arena = nullptr;
  const std::string output = CaptureOutput(
      [&] { arena = brisnel::GetResourceManager()->GetModel("../../models/arena/arena.obj"); });
  ASSERT_NE(arena, nullptr);
  EXPECT_EQ(CountOccurrences(output, "Warning"), 0) << output;
  EXPECT_FALSE(arena->GetMeshes().empty());
  ASSERT_EQ(arena->GetTextures().size(), 15u);
  for (const brisnel::Texture* texture : arena->GetTextures()) {
    EXPECT_EQ(texture->GetData().width, 512) << texture->GetPath();
  }
}

}  // namespace
