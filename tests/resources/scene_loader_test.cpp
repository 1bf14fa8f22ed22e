/*
 * Tests SceneLoader, which reads a JSON scene file into static child nodes under a parent that the
 * caller passes in. Covered cases are all-or-nothing handling of bad input, the directory line it
 * prints and records, failed opens, model paths that leave the data folder, and non-static
 * parents. Helpers build node JSON from comma-separated triples and print the resulting tree as
 * rounded world positions, so each case compares against one string. The fixture starts a headless
 * engine with the resource manager and the scene graph, and every load targets the scene graph
 * root. Tests clear that root between cases so that each case starts empty.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "core/resources/scene_loader.h"
#include "core/scene_graph/accessors.h"
#include "core/scene_graph/scene_graph.h"
#include "tests/resources/resource_fixtures.h"
#include "tests/support/named_pipe.h"

namespace {

using brisnel::SceneLoader;
using brisnel::SGNode;
using brisnel::testing::CaptureOutput;
using brisnel::testing::HeadlessEngine;
using brisnel::testing::ScratchFolder;

// Uses %g, and any value below 1e-5 in magnitude prints as "0", so rounding residue from a quarter
// turn compares equal to zero; for example -4e-8 becomes "0".
std::string Number(const brisnel::Scalar& s) {
  const float f = s.ToFloat();
  char text[32];
  std::snprintf(text, sizeof(text), "%g", std::fabs(f) < 1e-5f ? 0.0f : f);
  return text;
}

std::string Point(const brisnel::Vector3& v) {
  return "(" + Number(v.GetX()) + "," + Number(v.GetY()) + "," + Number(v.GetZ()) + ")";
}

// Every node below `node` as "world position[children]", with "s" marking a
// static node.
std::string Tree(SGNode* node) {
  std::string text;
  for (SGNode* child : node->GetChildren()) {
    text += (child->IsStatic() ? "s" : "") + Point(child->GetWorldPosition());
    if (!child->GetChildren().empty()) text += "[" + Tree(child) + "]";
  }
  return text;
}

// Each triple is split on commas and written as PrefixX, PrefixY and PrefixZ keys; for example,
// position "1, 0, 0" gives "PositionX": 1, "PositionY":  0, "PositionZ":  0. The leading spaces
// are JSON whitespace. When extra is empty, "Other": true closes the object, so the trailing comma
// left by the triples stays valid.
std::string Node(const std::string& position, const std::string& extra = "",
                 const std::string& rotation = "0, 0, 0", const std::string& scale = "1, 1, 1") {
  auto triple = [](const std::string& prefix, const std::string& values) {
    std::string out;
    std::size_t start = 0;
    for (const char* axis : {"X", "Y", "Z"}) {
      const std::size_t end = values.find(',', start);
      out += "\"" + prefix + axis + "\": " + values.substr(start, end - start) + ", ";
      // For the Z value find returns npos, so substr takes the rest of the string and start
      // becomes npos as the loop ends.
      start = end == std::string::npos ? end : end + 1;
    }
    return out;
  };
  std::string text =
      "{" + triple("Position", position) + triple("Rotation", rotation) + triple("Scale", scale);
  text += extra.empty() ? "\"Other\": true}" : extra + "}";
  return text;
}

// Builds levels + 1 nodes in a single chain, each at z = 1 in its parent's frame. The innermost
// leaf is built first and wrapped levels times, so Nest(MAX_NODE_DEPTH) nests children exactly
// MAX_NODE_DEPTH deep.
std::string Nest(int levels) {
  std::string node = Node("0, 0, 1");
  for (int i = 0; i < levels; ++i) node = Node("0, 0, 1", "\"Children\": [" + node + "]");
  return node;
}

class SceneLoaderTest : public ::testing::Test {
 protected:
  HeadlessEngine engine_{/*resources=*/true, /*scene=*/true};
  SceneLoader* loader_ = brisnel::GetSceneLoader();
  SGNode* root_ = brisnel::GetSceneGraph();
  ScratchFolder folder_;
};

TEST_F(SceneLoaderTest, ScenesAddTheirNodesOrNothingAtAll) {
  ASSERT_NE(loader_, nullptr);
  // This is far deeper bracket nesting than the loader accepts, so the load must fail on JSON
  // depth before any node check runs.
  const std::string deep_json = std::string(100000, '[') + std::string(100000, ']');
  const struct {
    const char* name;
    std::string text;
    std::string tree;
    std::string message;  // a line the load writes (after the directory line)
  } cases[] = {
      {"named and empty", R"({"Name": "Arena", "SGNodes": []})", "",
       "Scene: \"Arena\" was opened.\n"},
      {"two children placed in their parent's frame",
       R"({"SGNodes": [)" +
           Node("10, 0.5, 0", "\"Children\": [" + Node("1, 0, 0") + ", " + Node("0, 2, 0") + "]",
                "0, 1.5707963, 0", "2, 2, 2") +
           ", " + Node("-1, -2, -3") + "]}",
       "s(10,0.5,0)[s(10,0.5,-1)s(10,2.5,0)]s(-1,-2,-3)", ""},
      {"keys of the wrong type are ignored",
       R"({"Name": 5, "SGNodes": [)" + Node("1, 1, 1", "\"Model\": 7, \"Children\": {}") + "]}",
       "s(1,1,1)", ""},
      {"no SGNodes array", R"({"SGNodes": {"a": 1}})", "", ""},
      {"deepest nesting allowed", R"({"SGNodes": [)" + Nest(SceneLoader::MAX_NODE_DEPTH) + "]}", "",
       ""},
      {"not JSON", "{\"SGNodes\": [", "", "it is not valid JSON; nothing was added"},
      {"root not an object", "[1, 2]", "", "its root is not a JSON object"},
      {"missing transform key",
       R"({"SGNodes": [{"PositionX": 1, "PositionY": 1, "PositionZ": 1}]})", "",
       "SGNodes[0] has no \"RotationX\""},
      {"transform key not a number", R"({"SGNodes": [)" + Node("\"1\", 0, 0") + "]}", "",
       "SGNodes[0]: \"PositionX\" is not a number"},
      {"bad node deep down, good node first",
       R"({"SGNodes": [)" + Node("1, 1, 1") + ", " +
           Node("0, 0, 0", "\"Children\": [" + Node("0, 0, 0") + ", 3]") + "]}",
       "", "SGNodes[1].Children[1] is not an object"},
      {"number too large for a float", R"({"SGNodes": [)" + Node("1e39, 0, 0") + "]}", "",
       "\"PositionX\" is not a number a float can hold"},
      {"nesting too deep", R"({"SGNodes": [)" + Nest(SceneLoader::MAX_NODE_DEPTH + 1) + "]}", "",
       "nests children deeper than 32 levels"},
      {"JSON nested too deep", deep_json, "", "it nests values deeper than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_.Write("scene.json", c.text);
    const std::string output = CaptureOutput([&] { loader_->LoadScene(path, root_); });
    // rfind with position 0 checks that the output starts with the directory line, which ends in
    // the folder path and its trailing separator.
    EXPECT_EQ(output.rfind("path to scene: " + folder_.path() + "\n", 0), 0u) << output;
    if (!c.message.empty()) EXPECT_NE(output.find(c.message), std::string::npos) << output;
    if (c.message.empty()) {
      // A case expected to succeed must print nothing containing "DEBUG LOG".
      EXPECT_EQ(output.find("DEBUG LOG"), std::string::npos) << output;
    }
    // The 33-node chain would make a long tree string, so it is checked by walking first children
    // instead.
    if (std::string(c.name) == "deepest nesting allowed") {
      // 33 nodes in one chain, each one further along z.
      std::size_t levels = 0;
      for (SGNode* n = root_; !n->GetChildren().empty(); n = n->GetChildren()[0]) ++levels;
      EXPECT_EQ(levels, static_cast<std::size_t>(SceneLoader::MAX_NODE_DEPTH) + 1);
    } else {
      EXPECT_EQ(Tree(root_), c.tree) << output;
    }
    // Clearing the root keeps each case's tree independent of the cases before it.
    root_->RemoveAllChildren();
  }
}

TEST_F(SceneLoaderTest, DirectoryLinesAndFailedOpens) {
  const std::string path = folder_.Write("s.json", R"({"Name": "Arena", "SGNodes": []})");
  // A successful load prints exactly the directory line and the opened line, and it records the
  // directory including its trailing separator.
  EXPECT_EQ(CaptureOutput([&] { loader_->LoadScene(path, root_); }),
            "path to scene: " + folder_.path() + "\nScene: \"Arena\" was opened.\n");
  EXPECT_EQ(loader_->GetSceneDirectory(), folder_.path());

  // A failed open prints no directory line and resets the recorded directory to empty.
  EXPECT_EQ(CaptureOutput([&] { loader_->LoadScene(folder_.path() + "missing.json", root_); }),
            "Couldn't load scene file\n");
  EXPECT_EQ(loader_->GetSceneDirectory(), "");

  // A backslash is no separator here: the directory is empty.
  const std::string backslashed = folder_.path().substr(0, folder_.path().size() - 1) + "\\s.json";
  {
    std::FILE* file = std::fopen(backslashed.c_str(), "w");
    ASSERT_NE(file, nullptr);
    // The file lies next to the scratch folder, not inside it, because the last separator was
    // replaced.
    std::fputs(("{\"SGNodes\": [" + Node("0, 0, 0", "\"Model\": \"m.obj\"") + "]}").c_str(), file);
    std::fclose(file);
  }
  // The output is only the empty directory line, and the node is still added even though its model
  // reference cannot resolve.
  EXPECT_EQ(CaptureOutput([&] { loader_->LoadScene(backslashed, root_); }), "path to scene: \n");
  EXPECT_EQ(Tree(root_), "s(0,0,0)");
  // Removed by hand, since ScratchFolder's cleanup covers only its own folder.
  std::remove(backslashed.c_str());
}

TEST_F(SceneLoaderTest, ANamedPipeOrAFolderInPlaceOfTheFileFailsLikeAMissingFile) {
  const std::string pipe = folder_.path() + "pipe.json";
  ASSERT_TRUE(brisnel::testing::MakeNamedPipe(pipe));
  const std::string folder = folder_.path() + "folder.json";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  for (const std::string& path : {pipe, folder}) {
    SCOPED_TRACE(path);
    std::string out;
    // Opening a FIFO for reading with no writer blocks, so the load runs under
    // EndsWithoutWaitingOn to show that it returns without doing so.
    EXPECT_TRUE(brisnel::testing::EndsWithoutWaitingOn(
        pipe, [&] { out = CaptureOutput([&] { loader_->LoadScene(path, root_); }); }));
    EXPECT_EQ(out, "Couldn't load scene file\n");
    EXPECT_EQ(loader_->GetSceneDirectory(), "");
    EXPECT_TRUE(root_->GetChildren().empty());
  }
}

// Single-level ".." paths are accepted. Absolute paths, drive-letter paths (the doubled escapes
// make the JSON value C:\models\m.obj) and long ".." chains are refused with a message. In every
// case the node itself is still added.
TEST_F(SceneLoaderTest, ModelPathsFromTheFileStayInsideTheDataFolder) {
  const struct {
    const char* model;
    bool refused;
  } cases[] = {
      {"models/m.obj", false},
      {"../m.obj", false},
      {"/etc/passwd", true},
      {"C:\\\\models\\\\m.obj", true},
      {"../../../../../../../../../../../../../../../../../../../etc/passwd", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    const std::string path = folder_.Write(
        "s.json",
        "{\"SGNodes\": [" + Node("0, 0, 0", std::string("\"Model\": \"") + c.model + "\"") + "]}");
    const std::string output = CaptureOutput([&] { loader_->LoadScene(path, root_); });
    EXPECT_EQ(output.find("leaves the game's data folder") != std::string::npos, c.refused)
        << output;
    EXPECT_EQ(Tree(root_), "s(0,0,0)");
    root_->RemoveAllChildren();
  }
}

TEST_F(SceneLoaderTest, ANonStaticParentGetsNothing) {
  // The first argument false makes this node non-static; Tree would print it without an "s".
  SGNode* moving = root_->AddChild(false, {0, 0, 0}, {0, 0, 0}, {1, 1, 1});
  const std::string path = folder_.Write("s.json", "{\"SGNodes\": [" + Node("1, 0, 0") + "]}");
  const std::string output = CaptureOutput([&] { loader_->LoadScene(path, moving); });
  EXPECT_NE(output.find("scene nodes need a static parent"), std::string::npos) << output;
  EXPECT_TRUE(moving->GetChildren().empty());
}

}  // namespace
