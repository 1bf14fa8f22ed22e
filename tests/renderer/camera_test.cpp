// The camera's matrices against matrices computed here in plain arithmetic,
// its frustum, and which camera is the renderer's active one.
#include <gtest/gtest.h>

#include <cmath>

#include "components/rendering/camera.h"
#include "core/math/quaternion.h"
#include "core/rendering/renderer.h"
#include "core/scene_graph/accessors.h"
#include "tests/renderer/support/renderer_engine.h"

namespace {

using brisnel::Camera;
using brisnel::Vector3;
using renderer_test::NearMatrix;
using renderer_test::RendererEngine;

// XMStoreFloat4x4 writes row-major, so out[r * 4 + c] is row r, column c, the same layout the
// reference builders and Product use.
void ToArray(const DirectX::XMMATRIX& m, float (&out)[16]) {
  DirectX::XMFLOAT4X4 f;
  DirectX::XMStoreFloat4x4(&f, m);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) out[r * 4 + c] = f.m[r][c];
  }
}

// Left-handed perspective: x and y scaled by the field of view, depth mapped
// from [near, far] to [0, 1], w taken from view-space z.
void ReferenceProjection(float fov, float aspect, float near_plane, float far_plane,
                         float (&out)[16]) {
  // h = cot(fov / 2), which is 1 at a quarter turn. w divides h by the aspect, so with 1280/720 it
  // becomes 0.5625.
  const float h = 1.0f / std::tan(fov / 2.0f);
  const float w = h / aspect;
  // Depth is z * range - range * near, divided by w = z. That gives 0 at z = near and range * (far
  // - near) / far = 1 at z = far.
  const float range = far_plane / (far_plane - near_plane);
  // In row-vector layout, the 1 at row 2, column 3 copies view z into w, and -range * near sits in
  // the translation row.
  const float m[16] = {w, 0, 0, 0, 0, h, 0, 0, 0, 0, range, 1, 0, 0, -range * near_plane, 0};
  for (int i = 0; i < 16; ++i) out[i] = m[i];
}

// The view matrix of an eye at p whose axes are right r, up u and forward f:
// the inverse of the camera's placement, written out for row vectors.
void ReferenceView(const float (&p)[3], const float (&r)[3], const float (&u)[3],
                   const float (&f)[3], float (&out)[16]) {
  auto dot = [](const float(&a)[3], const float(&b)[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  };
  // The axes fill the columns and the last row negates their dot products with p. The eye
  // therefore maps to the origin, and a point one unit along f maps to (0, 0, 1).
  const float m[16] = {r[0], u[0], f[0], 0, r[1],       u[1],       f[1],       0,
                       r[2], u[2], f[2], 0, -dot(p, r), -dot(p, u), -dot(p, f), 1};
  for (int i = 0; i < 16; ++i) out[i] = m[i];
}

// Row-major a times b. For row vectors a point goes through a first, so view times projection is
// the view-projection.
void Product(const float (&a)[16], const float (&b)[16], float (&out)[16]) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a[r * 4 + k] * b[k * 4 + c];
      out[r * 4 + c] = sum;
    }
  }
}

const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST(CameraTest, AtTheOriginWithoutRotationTheViewIsTheIdentity) {
  RendererEngine engine;
  Camera* camera = engine.AddNode(Vector3(0, 0, 0))->AddComponent<Camera>();
  ASSERT_NE(camera, nullptr);
  float view[16];
  ToArray(camera->GetView(), view);
  EXPECT_TRUE(NearMatrix(view, IDENTITY));
}

TEST(CameraTest, MatricesMatchTheReferenceForPlacedAndTurnedCameras) {
  RendererEngine engine;
  struct Case {
    float position[3];
    float yaw;
    float fov;
    float near_plane;
  };
  // The cases cover the origin, a translated camera, a quarter-turn yaw and a negative yaw, each
  // with its own field of view and near plane.
  const Case cases[] = {
      {{0, 0, 0}, 0.0f, 1.0471979f, 0.01f},
      {{3, -2, 5}, 0.0f, 1.0471979f, 1.0f},
      {{1, 2, 3}, 1.5707964f, 0.8f, 0.5f},
      {{-4, 1, 2}, -0.6f, 1.2f, 0.1f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaw);
    brisnel::SGNode* node = engine.AddNode(Vector3(c.position[0], c.position[1], c.position[2]),
                                           Vector3(0.0f, c.yaw, 0.0f));
    Camera* camera = node->AddComponent<Camera>();
    camera->SetFieldOfView(c.fov);
    camera->SetNearPlane(c.near_plane);
    // Field of view and near plane take effect only on Update, so it must be called before the
    // matrices are read.
    camera->Update();

    // A yaw about y turns forward (0, 0, 1) towards +x.
    const float s = std::sin(c.yaw);
    const float co = std::cos(c.yaw);
    // At a yaw of pi/2, forward becomes (1, 0, 0) and right becomes (0, 0, -1).
    const float right[3] = {co, 0, -s};
    const float up[3] = {0, 1, 0};
    const float forward[3] = {s, 0, co};
    float view[16];
    float projection[16];
    float view_projection[16];
    ReferenceView(c.position, right, up, forward, view);
    // The reference assumes a 1280/720 aspect and a far plane of 200, which the GetFar check below
    // also expects.
    ReferenceProjection(c.fov, 1280.0f / 720.0f, c.near_plane, 200.0f, projection);
    Product(view, projection, view_projection);

    float got[16];
    ToArray(camera->GetView(), got);
    EXPECT_TRUE(NearMatrix(got, view));
    ToArray(camera->GetProjection(), got);
    EXPECT_TRUE(NearMatrix(got, projection));
    ToArray(camera->GetViewProjection(), got);
    // The view-projection gets a looser 1e-3 tolerance because it is built from products of
    // already rounded entries.
    EXPECT_TRUE(NearMatrix(got, view_projection, 1e-3f));

    float product[16];
    float a[16];
    float b[16];
    ToArray(camera->GetView(), a);
    ToArray(camera->GetInverseView(), b);
    Product(a, b, product);
    // Each matrix times its stored inverse must give the identity.
    EXPECT_TRUE(NearMatrix(product, IDENTITY));
    ToArray(camera->GetProjection(), a);
    ToArray(camera->GetInverseProjection(), b);
    Product(a, b, product);
    EXPECT_TRUE(NearMatrix(product, IDENTITY));
    ToArray(camera->GetViewProjection(), a);
    ToArray(camera->GetInverseViewProjection(), b);
    Product(a, b, product);
    EXPECT_TRUE(NearMatrix(product, IDENTITY, 1e-3f));

    EXPECT_FLOAT_EQ(camera->GetNear(), c.near_plane);
    EXPECT_FLOAT_EQ(camera->GetFar(), 200.0f);
  }
}

TEST(CameraTest, DefaultFieldOfViewIsAQuarterTurnAndTheFrustumFollowsTheProjection) {
  RendererEngine engine;
  Camera* camera = engine.AddNode(Vector3(0, 0, 0))->AddComponent<Camera>();
  EXPECT_NEAR(camera->GetFieldOfView(), 1.5707964f, 1e-6f);
  float projection[16];
  float reference[16];
  ToArray(camera->GetProjection(), projection);
  // By default the near plane is expected to be 1.
  ReferenceProjection(1.5707964f, 1280.0f / 720.0f, 1.0f, 200.0f, reference);
  EXPECT_TRUE(NearMatrix(projection, reference));

  // A quarter turn vertically: the top plane rises one unit per unit of depth.
  const DirectX::BoundingFrustum& frustum = camera->GetFrustum();
  // Frustum slopes are tangents of half angles: tan(pi/4) = 1 vertically and 1 * 1280/720 = 1.778
  // horizontally.
  EXPECT_NEAR(frustum.TopSlope, 1.0f, 1e-4f);
  EXPECT_NEAR(frustum.BottomSlope, -1.0f, 1e-4f);
  EXPECT_NEAR(frustum.RightSlope, 1280.0f / 720.0f, 1e-4f);
  EXPECT_NEAR(frustum.LeftSlope, -1280.0f / 720.0f, 1e-4f);
  EXPECT_NEAR(frustum.Near, 1.0f, 1e-3f);
  EXPECT_NEAR(frustum.Far, 200.0f, 0.1f);
}

TEST(CameraTest, FieldOfViewTakesEffectAtTheNextUpdate) {
  RendererEngine engine;
  Camera* camera = engine.AddNode(Vector3(0, 0, 0))->AddComponent<Camera>();
  float before[16];
  float after[16];
  ToArray(camera->GetProjection(), before);
  camera->SetFieldOfView(1.0471979f);
  ToArray(camera->GetProjection(), after);
  // Only SetFieldOfView has run, so the projection is unchanged.
  EXPECT_TRUE(NearMatrix(before, after));
  camera->Update();
  ToArray(camera->GetProjection(), after);
  // after[5] is row 1, column 1, the vertical scale h = 1/tan(pi/6) = 1.732.
  EXPECT_NEAR(after[5], 1.0f / std::tan(1.0471979f / 2.0f), 1e-4f);
}

TEST(CameraTest, LastCameraAttachedIsActiveAndARemovedOneIsForgotten) {
  RendererEngine engine;
  brisnel::Renderer* renderer = brisnel::GetRenderer();
  // Until a camera component is added, the renderer has no active camera.
  EXPECT_EQ(renderer->GetCamera(), nullptr);
  brisnel::SGNode* first_node = engine.AddNode(Vector3(0, 0, 0));
  Camera* first = first_node->AddComponent<Camera>();
  // Adding a camera makes it the active one at once.
  EXPECT_EQ(renderer->GetCamera(), first);
  brisnel::SGNode* second_node = engine.AddNode(Vector3(1, 0, 0));
  Camera* second = second_node->AddComponent<Camera>();
  EXPECT_EQ(renderer->GetCamera(), second);
  // Updating the first does not make it active again.
  first->Update();
  EXPECT_EQ(renderer->GetCamera(), second);

  // Removing an inactive camera leaves the active one; removing the active
  // one leaves none.
  first_node->RemoveAllComponents();
  EXPECT_EQ(renderer->GetCamera(), second);
  // Removing the active camera's components leaves none active; the renderer does not fall back to
  // the first camera.
  second_node->RemoveAllComponents();
  EXPECT_EQ(renderer->GetCamera(), nullptr);
}

}  // namespace
