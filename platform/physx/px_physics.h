// The PhysX 3 world of the stand-in: the physics object and what it makes
// (materials, geometries, shapes, static and dynamic actors, scenes), cooking,
// the extensions (dispatcher, filter shader, rigid-body helpers, planes) and the
// visual-debugger interface, which never connects. Implemented over Bullet.
#pragma once

#include <cstddef>

#include "platform/physx/px_core.h"

// Bullet types are only declared here, so including this header needs no Bullet headers.
class btCollisionShape;
class btRigidBody;
class btDiscreteDynamicsWorld;
class btDefaultCollisionConfiguration;
class btCollisionDispatcher;
class btBroadphaseInterface;
class btSequentialImpulseConstraintSolver;

namespace physx {

class PxActor;
class PxRigidActor;
class PxScene;
class PxShape;
class PxPhysics;
class PxBaseTask;
class PxQueryFilterCallback;
struct PxQueryCache;

namespace detail {
struct Registry;
}

// ---------------------------------------------------------------------------------------------
// Materials

class PxMaterial {
 public:
  // Unregisters and deletes the material at once; materials carry no reference count.
  void release();
  PxReal getStaticFriction() const { return static_friction_; }
  // The setters store any value; the range checks of PxPhysics::createMaterial do not apply to
  // them.
  void setStaticFriction(PxReal f) { static_friction_ = f; }
  PxReal getDynamicFriction() const { return dynamic_friction_; }
  void setDynamicFriction(PxReal f) { dynamic_friction_ = f; }
  PxReal getRestitution() const { return restitution_; }
  void setRestitution(PxReal r) { restitution_ = r; }

  void* userData = nullptr;

  // Internal to the layer.
  PxMaterial(PxPhysics* physics, PxReal s, PxReal d, PxReal r)
      : physics_(physics), static_friction_(s), dynamic_friction_(d), restitution_(r) {}
  // Used by release to reach the registry; when it is null, release only deletes.
  PxPhysics* physics_;

 private:
  PxReal static_friction_;
  PxReal dynamic_friction_;
  PxReal restitution_;
};

// ---------------------------------------------------------------------------------------------
// Geometries

struct PxGeometryType {
  // eGEOMETRY_COUNT counts the four real types, and eINVALID lies outside them.
  enum Enum { eSPHERE, ePLANE, eCAPSULE, eBOX, eGEOMETRY_COUNT, eINVALID = -1 };
};

class PxGeometry {
 public:
  PxGeometryType::Enum getType() const { return type_; }

 protected:
  // Protected so that only the concrete geometries build the base, each passing its own type.
  explicit PxGeometry(PxGeometryType::Enum type) : type_(type) {}
  PxGeometryType::Enum type_;
};

class PxBoxGeometry : public PxGeometry {
 public:
  // A default box has zero half extents, which isValid rejects, so it must be sized before
  // createShape accepts it.
  PxBoxGeometry() : PxGeometry(PxGeometryType::eBOX), halfExtents(0.0f) {}
  PxBoxGeometry(PxReal hx, PxReal hy, PxReal hz)
      : PxGeometry(PxGeometryType::eBOX), halfExtents(hx, hy, hz) {}
  explicit PxBoxGeometry(const PxVec3& half_extents)
      : PxGeometry(PxGeometryType::eBOX), halfExtents(half_extents) {}
  bool isValid() const {
    // Every half extent must be finite and strictly positive.
    return halfExtents.isFinite() && halfExtents.x > 0 && halfExtents.y > 0 && halfExtents.z > 0;
  }
  PxVec3 halfExtents;
};

class PxSphereGeometry : public PxGeometry {
 public:
  PxSphereGeometry() : PxGeometry(PxGeometryType::eSPHERE), radius(0.0f) {}
  explicit PxSphereGeometry(PxReal r) : PxGeometry(PxGeometryType::eSPHERE), radius(r) {}
  // std::isfinite rejects NaN and infinity, and the second test rejects a zero or negative radius.
  bool isValid() const { return std::isfinite(radius) && radius > 0.0f; }
  PxReal radius;
};

// A capsule along the shape's x axis.
class PxCapsuleGeometry : public PxGeometry {
 public:
  PxCapsuleGeometry() : PxGeometry(PxGeometryType::eCAPSULE), radius(0.0f), halfHeight(0.0f) {}
  PxCapsuleGeometry(PxReal r, PxReal half_height)
      : PxGeometry(PxGeometryType::eCAPSULE), radius(r), halfHeight(half_height) {}
  bool isValid() const {
    // Both values must be finite and strictly positive, so a capsule with zero half height is
    // rejected rather than treated as a sphere.
    return std::isfinite(radius) && std::isfinite(halfHeight) && radius > 0.0f && halfHeight > 0.0f;
  }
  PxReal radius;
  PxReal halfHeight;
};

// The plane x = 0 of the shape's frame; its solid side is towards -x.
class PxPlaneGeometry : public PxGeometry {
 public:
  PxPlaneGeometry() : PxGeometry(PxGeometryType::ePLANE) {}
  bool isValid() const { return true; }
};

// Holds any one geometry by value.
class PxGeometryHolder {
 public:
  // Starts as an empty box so that any() and getType have a stored geometry to read.
  PxGeometryHolder() : box_() { box_ = PxBoxGeometry(); }
  PxGeometryHolder(const PxGeometry& geometry) { storeAny(geometry); }
  // Copying goes through storeAny, which copies only the member of the stored type.
  PxGeometryHolder(const PxGeometryHolder& other) { storeAny(other.any()); }
  PxGeometryHolder& operator=(const PxGeometryHolder& other) {
    storeAny(other.any());
    return *this;
  }

  PxGeometryType::Enum getType() const { return any().getType(); }
  // Returns the union's storage seen as the geometry base; its type tells which accessor below
  // matches the stored member.
  const PxGeometry& any() const { return box_; }
  const PxBoxGeometry& box() const { return box_; }
  const PxSphereGeometry& sphere() const { return sphere_; }
  const PxCapsuleGeometry& capsule() const { return capsule_; }
  const PxPlaneGeometry& plane() const { return plane_; }
  void storeAny(const PxGeometry& geometry);

 private:
  union {
    PxBoxGeometry box_;
    PxSphereGeometry sphere_;
    PxCapsuleGeometry capsule_;
    PxPlaneGeometry plane_;
  };
};

// ---------------------------------------------------------------------------------------------
// Shapes

struct PxShapeFlag {
  enum Enum {
    // Bits combine into PxShapeFlags; the createShape default sets all but eTRIGGER_SHAPE, which
    // gives 11.
    eSIMULATION_SHAPE = 1 << 0,
    eSCENE_QUERY_SHAPE = 1 << 1,
    eTRIGGER_SHAPE = 1 << 2,
    eVISUALIZATION = 1 << 3,
  };
};
using PxShapeFlags = PxFlags<PxShapeFlag::Enum, PxU8>;

// Lets two flag values combine into PxShapeFlags without a cast, as createShape's default argument
// does.
inline PxShapeFlags operator|(PxShapeFlag::Enum a, PxShapeFlag::Enum b) {
  return PxShapeFlags(a) | b;
}

class PxShape {
 public:
  // Drops the caller's reference; the shape goes when its last holder lets go.
  void release();
  PxGeometryType::Enum getGeometryType() const { return geometry_.getType(); }
  // Returns the stored geometry by value.
  PxGeometryHolder getGeometry() const { return geometry_; }
  PxShapeFlags getFlags() const { return flags_; }
  bool isExclusive() const { return exclusive_; }
  PxMaterial* getMaterial() const { return material_; }
  PxRigidActor* getActor() const { return actor_; }
  PxTransform getLocalPose() const { return local_pose_; }
  // Only stores the pose. An attached actor uses it at its next rebuildCollisionShape, and
  // updateMassAndInertia reads it on each call.
  void setLocalPose(const PxTransform& pose) { local_pose_ = pose; }
  PxU32 getReferenceCount() const { return references_; }

  void* userData = nullptr;

  // Internal to the layer.
  PxShape(PxPhysics* physics, const PxGeometry& geometry, PxMaterial* material, bool exclusive,
          PxShapeFlags flags);
  ~PxShape();
  // Called by PxRigidActor::attachShape once for each actor the shape joins.
  void acquireReference() { ++references_; }
  PxPhysics* physics_;
  PxGeometryHolder geometry_;
  // Not owned; read when an actor rebuilds its collision shape to set the body's friction and
  // restitution.
  PxMaterial* material_;
  bool exclusive_;
  PxShapeFlags flags_;
  PxTransform local_pose_;
  // The first actor the shape joined; that actor's destructor clears it.
  PxRigidActor* actor_ = nullptr;
  // Starts at one, the creator's reference.
  PxU32 references_ = 1;
  // Owned: made in the constructor, freed in the destructor, and shared by every actor the shape
  // is attached to.
  btCollisionShape* bt_shape_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Actors

struct PxActorType {
  enum Enum { eRIGID_STATIC, eRIGID_DYNAMIC };
};

struct PxForceMode {
  // PxRigidBody::addForce and addTorque show how each mode reaches Bullet.
  enum Enum { eFORCE, eIMPULSE, eVELOCITY_CHANGE, eACCELERATION };
};

struct PxRigidBodyFlag {
  enum Enum { eKINEMATIC = 1 << 0 };
};
using PxRigidBodyFlags = PxFlags<PxRigidBodyFlag::Enum, PxU8>;

class PxActor {
 public:
  // Removes the actor from its scene and destroys it.
  void release();
  PxActorType::Enum getType() const { return type_; }
  PxScene* getScene() const { return scene_; }

  void* userData = nullptr;

  // Internal to the layer.
  PxActor(PxPhysics* physics, PxActorType::Enum type) : physics_(physics), type_(type) {}
  // Virtual because release deletes through PxActor and must still run the rigid-actor destructor
  // that frees the Bullet body.
  virtual ~PxActor();
  PxPhysics* physics_;
  PxActorType::Enum type_;
  // Set while the actor belongs to a scene; release asks that scene to remove the actor first.
  PxScene* scene_ = nullptr;
};

class PxRigidActor : public PxActor {
 public:
  PxTransform getGlobalPose() const;
  void setGlobalPose(const PxTransform& pose, bool autowake = true);
  // The actor takes a reference to the shape.
  void attachShape(PxShape& shape);
  PxU32 getNbShapes() const { return shape_count_; }
  PxU32 getShapes(PxShape** buffer, PxU32 size) const;

  // Internal to the layer.
  static constexpr PxU32 kMaxShapes = 8;
  PxRigidActor(PxPhysics* physics, PxActorType::Enum type, const PxTransform& pose);
  ~PxRigidActor() override;
  // Makes the Bullet shape of the body from the attached shapes.
  void rebuildCollisionShape();
  // Each entry holds one reference to its shape; entries at and past shape_count_ are null.
  PxShape* shapes_[kMaxShapes] = {};
  PxU32 shape_count_ = 0;
  // Owned; made in the constructor, and its user pointer leads back to this actor.
  btRigidBody* body_ = nullptr;
  // Owned; null while the body has no shapes or uses a lone shape's Bullet shape directly.
  btCollisionShape* compound_ = nullptr;
  // Whether the Bullet body is in the scene's world, which decides if a change must first remove
  // it.
  bool in_world_ = false;
};

class PxRigidStatic : public PxRigidActor {
 public:
  PxRigidStatic(PxPhysics* physics, const PxTransform& pose)
      : PxRigidActor(physics, PxActorType::eRIGID_STATIC, pose) {}
};

class PxRigidBody : public PxRigidActor {
 public:
  PxReal getMass() const { return mass_; }
  void setMass(PxReal mass);
  // Zero mass reads as infinite, so the inverse is 0 instead of a division by zero.
  PxReal getInvMass() const { return mass_ > 0.0f ? 1.0f / mass_ : 0.0f; }
  PxVec3 getMassSpaceInertiaTensor() const { return inertia_; }
  void setMassSpaceInertiaTensor(const PxVec3& inertia);
  PxVec3 getLinearVelocity() const;
  void setLinearVelocity(const PxVec3& velocity, bool autowake = true);
  PxVec3 getAngularVelocity() const;
  void setAngularVelocity(const PxVec3& velocity, bool autowake = true);
  void addForce(const PxVec3& force, PxForceMode::Enum mode = PxForceMode::eFORCE,
                bool autowake = true);
  void addTorque(const PxVec3& torque, PxForceMode::Enum mode = PxForceMode::eFORCE,
                 bool autowake = true);
  void setRigidBodyFlag(PxRigidBodyFlag::Enum flag, bool value);
  PxRigidBodyFlags getRigidBodyFlags() const { return flags_; }

  // Internal to the layer.
  PxRigidBody(PxPhysics* physics, const PxTransform& pose)
      : PxRigidActor(physics, PxActorType::eRIGID_DYNAMIC, pose) {}
  void applyMassProperties();
  // Defaults of 1 and unit inertia; applyMassProperties hands them to Bullet and maps a zero mass
  // to a very large one.
  PxReal mass_ = 1.0f;
  PxVec3 inertia_ = PxVec3(1.0f);
  // Only eKINEMATIC exists. Change it through setRigidBodyFlag so the Bullet body follows.
  PxRigidBodyFlags flags_;
};

class PxRigidDynamic : public PxRigidBody {
 public:
  void wakeUp();
  // True while Bullet reports the body inactive.
  bool isSleeping() const;
  // Moves a kinematic body to the pose.
  void setKinematicTarget(const PxTransform& destination);

  // Internal to the layer.
  PxRigidDynamic(PxPhysics* physics, const PxTransform& pose) : PxRigidBody(physics, pose) {}
};

// ---------------------------------------------------------------------------------------------
// Visual debugger: the interface exists, a connection is never made.

namespace debugger::comm {
class PvdConnectionManager {};
class PvdConnection {
 public:
  void release();
};
}  // namespace debugger::comm
using PxVisualDebuggerConnection = debugger::comm::PvdConnection;

struct PxVisualDebuggerFlag {
  enum Enum {
    eTRANSMIT_CONTACTS = 1 << 0,
    eTRANSMIT_SCENEQUERIES = 1 << 1,
    eTRANSMIT_CONSTRAINTS = 1 << 2,
  };
};

struct PxVisualDebuggerConnectionFlag {
  enum Enum { eDEBUG = 1 << 0, ePROFILE = 1 << 1, eMEMORY = 1 << 2 };
};
using PxVisualDebuggerConnectionFlags = PxFlags<PxVisualDebuggerConnectionFlag::Enum, PxU32>;

inline PxVisualDebuggerConnectionFlags operator|(PxVisualDebuggerConnectionFlag::Enum a,
                                                 PxVisualDebuggerConnectionFlag::Enum b) {
  return PxVisualDebuggerConnectionFlags(a) | b;
}

class PxVisualDebugger {
 public:
  void setVisualizeConstraints(bool enable) { visualize_constraints_ = enable; }
  bool isVisualizingConstraints() const { return visualize_constraints_; }
  void setVisualDebuggerFlag(PxVisualDebuggerFlag::Enum flag, bool value) {
    // Sets or clears one bit: with flags at 3, clearing eTRANSMIT_SCENEQUERIES leaves 1.
    flags_ = value ? (flags_ | flag) : (flags_ & ~static_cast<PxU32>(flag));
  }
  PxU32 getVisualDebuggerFlags() const { return flags_; }

 private:
  bool visualize_constraints_ = false;
  PxU32 flags_ = 0;
};

struct PxVisualDebuggerExt {
  // Null when no debugger listens at the address; the stand-in never finds one.
  static PxVisualDebuggerConnection* createConnection(debugger::comm::PvdConnectionManager* manager,
                                                      const char* host, int port,
                                                      unsigned int timeout_in_milliseconds,
                                                      PxVisualDebuggerConnectionFlags flags);
};

// ---------------------------------------------------------------------------------------------
// The physics object

class PxPhysics {
 public:
  // Destroys everything it made that is still alive.
  void release();
  PxScene* createScene(const class PxSceneDesc& desc);
  PxMaterial* createMaterial(PxReal static_friction, PxReal dynamic_friction, PxReal restitution);
  // By default the shape takes part in simulation, scene queries and visualisation; it starts with
  // one reference, held by the caller.
  PxShape* createShape(const PxGeometry& geometry, const PxMaterial& material,
                       bool is_exclusive = false,
                       PxShapeFlags flags = PxShapeFlag::eVISUALIZATION |
                                            PxShapeFlag::eSCENE_QUERY_SHAPE |
                                            PxShapeFlag::eSIMULATION_SHAPE);
  PxRigidDynamic* createRigidDynamic(const PxTransform& pose);
  PxRigidStatic* createRigidStatic(const PxTransform& pose);
  const PxTolerancesScale& getTolerancesScale() const { return scale_; }
  PxFoundation& getFoundation() { return *foundation_; }
  // Points at a member, so it lives exactly as long as the physics object.
  debugger::comm::PvdConnectionManager* getPvdConnectionManager() { return &pvd_manager_; }
  PxVisualDebugger* getVisualDebugger() { return &visual_debugger_; }
  PxU32 getNbMaterials() const;

  // Internal to the layer.
  PxPhysics(PxFoundation* foundation, const PxTolerancesScale& scale);
  ~PxPhysics();
  PxFoundation* foundation_;
  PxTolerancesScale scale_;
  debugger::comm::PvdConnectionManager pvd_manager_;
  PxVisualDebugger visual_debugger_;
  // Tracks every live scene, actor, shape and material this object made. It is null only if its
  // allocation failed, which PxCreateBasePhysics treats as failure.
  detail::Registry* registry_ = nullptr;
};

// Uses only the version, foundation and scale; the tracking flag and profile zone manager are
// ignored.
PxPhysics* PxCreateBasePhysics(PxU32 version, PxFoundation& foundation,
                               const PxTolerancesScale& scale,
                               bool track_outstanding_allocations = false,
                               PxProfileZoneManager* profile_zone_manager = nullptr);
// Optional modules of PhysX; the stand-in has nothing to register.
void PxRegisterArticulations(PxPhysics& physics);
void PxRegisterHeightFields(PxPhysics& physics);
void PxRegisterCloth(PxPhysics& physics);
void PxRegisterParticles(PxPhysics& physics);

// ---------------------------------------------------------------------------------------------
// Cooking (the stand-in cooks no meshes)

struct PxCookingParams {
  explicit PxCookingParams(const PxTolerancesScale& sc) : scale(sc) {}
  PxTolerancesScale scale;
};

class PxCooking {
 public:
  void release();
};

// Returns null on a wrong version, a foundation other than PxGetFoundation's, or a forced creation
// failure.
PxCooking* PxCreateCooking(PxU32 version, PxFoundation& foundation, const PxCookingParams& params);

// ---------------------------------------------------------------------------------------------
// Extensions

bool PxInitExtensions(PxPhysics& physics);
// Only clears the flag that PxInitExtensions sets.
void PxCloseExtensions();

// The scene description points at this interface, which offers only the worker count.
class PxCpuDispatcher {
 public:
  virtual ~PxCpuDispatcher() {}
  virtual PxU32 getWorkerCount() const = 0;
};

// The scene's step runs on the thread that simulates; the worker count is kept
// for those who ask.
class PxDefaultCpuDispatcher : public PxCpuDispatcher {
 public:
  void release();
  PxU32 getWorkerCount() const override { return workers_; }

  // Internal to the layer.
  explicit PxDefaultCpuDispatcher(PxU32 workers) : workers_(workers) {}
  PxU32 workers_;
};

// Affinity masks are accepted and ignored.
PxDefaultCpuDispatcher* PxDefaultCpuDispatcherCreate(PxU32 num_threads,
                                                     PxU32* affinity_masks = nullptr);

using PxFilterObjectAttributes = PxU32;
struct PxFilterData {
  // Four words passed to filter shaders; the default shader ignores them.
  PxU32 word0 = 0, word1 = 0, word2 = 0, word3 = 0;
};
struct PxFilterFlag {
  // eDEFAULT is zero, so a pair is neither killed, suppressed nor sent to a callback.
  enum Enum { eKILL = 1 << 0, eSUPPRESS = 1 << 1, eCALLBACK = 1 << 2, eDEFAULT = 0 };
};
using PxFilterFlags = PxFlags<PxFilterFlag::Enum, PxU16>;
struct PxPairFlag {
  // eCONTACT_DEFAULT is 5, the union of eSOLVE_CONTACT (1) and eDETECT_DISCRETE_CONTACT (4).
  enum Enum { eSOLVE_CONTACT = 1 << 0, eDETECT_DISCRETE_CONTACT = 1 << 2, eCONTACT_DEFAULT = 5 };
};
using PxPairFlags = PxFlags<PxPairFlag::Enum, PxU16>;
using PxSimulationFilterShader = PxFilterFlags (*)(PxFilterObjectAttributes, PxFilterData,
                                                   PxFilterObjectAttributes, PxFilterData,
                                                   PxPairFlags&, const void*, PxU32);
// Every pair collides with the default contact response.
PxFilterFlags PxDefaultSimulationFilterShader(PxFilterObjectAttributes attributes0,
                                              PxFilterData filter_data0,
                                              PxFilterObjectAttributes attributes1,
                                              PxFilterData filter_data1, PxPairFlags& pair_flags,
                                              const void* constant_block,
                                              PxU32 constant_block_size);

class PxRigidBodyExt {
 public:
  // Mass from the shapes' volumes at the density, inertia about the actor's origin.
  static bool updateMassAndInertia(PxRigidBody& body, PxReal density,
                                   const PxVec3* mass_local_pose = nullptr,
                                   bool include_non_sim_shapes = false);
  // Accepts only eFORCE and eIMPULSE, and takes the torque about the actor's pose position.
  static void addForceAtPos(PxRigidBody& body, const PxVec3& force, const PxVec3& pos,
                            PxForceMode::Enum mode = PxForceMode::eFORCE, bool wakeup = true);
  // Force and position are given in the actor's frame and moved to world space with the current
  // pose.
  static void addLocalForceAtLocalPos(PxRigidBody& body, const PxVec3& force, const PxVec3& pos,
                                      PxForceMode::Enum mode = PxForceMode::eFORCE,
                                      bool wakeup = true);
};

// The pose whose x = 0 plane is the plane of the equation.
PxTransform PxTransformFromPlaneEquation(const PxPlane& plane);
// Returns a static actor with one exclusive plane shape, or null after an error for an invalid
// plane or a failed creation.
PxRigidStatic* PxCreatePlane(PxPhysics& physics, const PxPlane& plane, PxMaterial& material);

// ---------------------------------------------------------------------------------------------
// Scenes and scene queries

class PxSceneDesc {
 public:
  explicit PxSceneDesc(const PxTolerancesScale& scale) : tolerancesScale(scale) {}
  // Requires finite gravity, a dispatcher, a filter shader and a valid tolerances scale.
  bool isValid() const {
    return gravity.isFinite() && cpuDispatcher != nullptr && filterShader != nullptr &&
           tolerancesScale.isValid();
  }

  PxVec3 gravity;
  PxCpuDispatcher* cpuDispatcher = nullptr;
  PxSimulationFilterShader filterShader = nullptr;
  PxTolerancesScale tolerancesScale;
};

struct PxHitFlag {
  enum Enum {
    ePOSITION = 1 << 0,
    eNORMAL = 1 << 1,
    eDISTANCE = 1 << 2,
    eUV = 1 << 3,
    // eDEFAULT is 7: position, normal and distance.
    eDEFAULT = ePOSITION | eNORMAL | eDISTANCE,
  };
};
using PxHitFlags = PxFlags<PxHitFlag::Enum, PxU16>;

struct PxQueryFlag {
  enum Enum {
    eSTATIC = 1 << 0,
    eDYNAMIC = 1 << 1,
    ePREFILTER = 1 << 2,
    ePOSTFILTER = 1 << 3,
    eANY_HIT = 1 << 4,
    eNO_BLOCK = 1 << 5,
  };
};
using PxQueryFlags = PxFlags<PxQueryFlag::Enum, PxU16>;

struct PxQueryFilterData {
  // By default a query sees both static and dynamic actors.
  PxQueryFilterData() : flags(PxQueryFlags(PxQueryFlag::eDYNAMIC) | PxQueryFlag::eSTATIC) {}
  PxFilterData data;
  PxQueryFlags flags;
};

struct PxRaycastHit {
  PxRigidActor* actor = nullptr;
  PxShape* shape = nullptr;
  PxU32 faceIndex = 0;
  PxHitFlags flags;
  PxVec3 position;
  PxVec3 normal;
  PxReal distance = 0.0f;
  PxReal u = 0.0f, v = 0.0f;
};

// Receives the closest (blocking) hit of a ray.
struct PxRaycastBuffer {
  PxRaycastHit block;
  bool hasBlock = false;
  // Holds at most one hit, so the count is 0 or 1, and getAnyHit returns the block whatever index
  // it gets.
  PxU32 getNbAnyHits() const { return hasBlock ? 1 : 0; }
  const PxRaycastHit& getAnyHit(PxU32) const { return block; }
};
using PxRaycastCallback = PxRaycastBuffer;

class PxScene {
 public:
  // Removes the scene's actors from it and destroys the scene.
  void release();
  void addActor(PxActor& actor);
  void removeActor(PxActor& actor, bool wake_on_lost_touch = true);
  PxU32 getNbActors() const;
  PxVec3 getGravity() const { return gravity_; }
  void setGravity(const PxVec3& gravity);
  PxPhysics& getPhysics() { return *physics_; }
  // Advances the world by the elapsed time as one step.
  void simulate(PxReal elapsed_time, PxBaseTask* completion_task = nullptr,
                void* scratch_mem_block = nullptr, PxU32 scratch_mem_block_size = 0,
                bool control_simulation = true);
  // True when a step's results are ready; they are as soon as simulate returns.
  bool fetchResults(bool block = false, PxU32* error_state = nullptr);
  // The closest hit of the ray, if any, in the buffer's block.
  bool raycast(const PxVec3& origin, const PxVec3& unit_dir, PxReal distance,
               PxRaycastCallback& hit_call, PxHitFlags hit_flags = PxHitFlags(PxHitFlag::eDEFAULT),
               const PxQueryFilterData& filter_data = PxQueryFilterData(),
               PxQueryFilterCallback* filter_call = nullptr,
               const PxQueryCache* cache = nullptr) const;

  // Internal to the layer.
  PxScene(PxPhysics* physics, const PxSceneDesc& desc);
  ~PxScene();
  void addToWorld(PxRigidActor& actor);
  void removeFromWorld(PxRigidActor& actor);
  PxPhysics* physics_;
  PxVec3 gravity_;
  PxCpuDispatcher* dispatcher_;
  PxSimulationFilterShader filter_shader_;
  bool simulating_ = false;
  bool results_ready_ = false;
  btDefaultCollisionConfiguration* configuration_ = nullptr;
  btCollisionDispatcher* dispatcher_bt_ = nullptr;
  btBroadphaseInterface* broadphase_ = nullptr;
  btSequentialImpulseConstraintSolver* solver_ = nullptr;
  // The world that actors' bodies are added to and in which setGlobalPose refreshes bounding
  // boxes.
  btDiscreteDynamicsWorld* world_ = nullptr;
  detail::Registry* actors_ = nullptr;
};

}  // namespace physx
