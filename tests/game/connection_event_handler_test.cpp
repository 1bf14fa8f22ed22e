/*
 * Checks that ConnectionEventHandler keeps the peer it was built with, whatever events it receives
 * through the brisnel interface. Also checks the value of the unassigned RakNet address, and that
 * game component keys come from bare class names that order the update pass alphabetically.
 */
#include "game/connection_event_handler.h"

#include <gtest/gtest.h>

#include <string>

#include "core/scene_graph/component_manager.h"
#include "game/flying.h"
#include "game/player.h"
#include "game/point_light_controller.h"
#include "game/raycast_shoot_dynamics.h"
#include "game/shooting_sound.h"
#include "platform/raknet/raknet_types.h"

namespace {

TEST(ConnectionEventHandler, KeepsItsPeerAndIgnoresEveryEvent) {
  // An arbitrary pointer value; the test only compares it back through GetPeer.
  auto* peer = reinterpret_cast<RakNet::RakPeerInterface*>(0x1234);
  ConnectionEventHandler handler(peer);
  brisnel::IConnectionEventHandler& events = handler;
  const RakNet::SystemAddress address{0x7F000001u, 60000};
  events.OnConnected(address);
  // A negative code stands for a failed attempt.
  events.OnConnectionFailed(-1);
  events.OnDisconnected(address);
  events.OnConnectionLost(RakNet::UNASSIGNED_SYSTEM_ADDRESS);
  events.OnIncomingConnection(address);
  handler.Update();
  EXPECT_EQ(handler.GetPeer(), peer);
}

TEST(ConnectionEventHandler, TheUnassignedAddressMatchesNoRealPeer) {
  // The unassigned address has every bit set in both address and port.
  EXPECT_EQ(RakNet::UNASSIGNED_SYSTEM_ADDRESS.binary_address, 0xFFFFFFFFu);
  EXPECT_EQ(RakNet::UNASSIGNED_SYSTEM_ADDRESS.port, 0xFFFFu);
  EXPECT_NE(RakNet::UNASSIGNED_SYSTEM_ADDRESS, (RakNet::SystemAddress{0x7F000001u, 60000}));
  // A default-built address is not the unassigned one either.
  EXPECT_NE(RakNet::UNASSIGNED_SYSTEM_ADDRESS, RakNet::SystemAddress{});
}

TEST(GameComponents, PassesOrderThemByTheirBareClassNames) {
  // The update pass visits types by class name, whatever their namespace.
  EXPECT_EQ(brisnel::ComponentClassName(typeid(brisnel::Flying).name()), "Flying");
  EXPECT_EQ(brisnel::ComponentClassName(typeid(brisnel::RaycastShootDynamics).name()),
            "RaycastShootDynamics");
  EXPECT_EQ(brisnel::ComponentClassName(typeid(brisnel::ShootingSound).name()), "ShootingSound");
  EXPECT_EQ(brisnel::ComponentClassName(typeid(brisnel::Player).name()), "Player");
  EXPECT_EQ(brisnel::ComponentClassName(typeid(PointLightController).name()),
            "PointLightController");
  // By bare name the order is Flying, Player, PointLightController, RaycastShootDynamics,
  // ShootingSound.
  EXPECT_TRUE(brisnel::ComponentKeyOf<brisnel::Player>().name <
              brisnel::ComponentKeyOf<PointLightController>().name);
  EXPECT_TRUE(brisnel::ComponentKeyOf<PointLightController>().name <
              brisnel::ComponentKeyOf<brisnel::RaycastShootDynamics>().name);
  EXPECT_TRUE(brisnel::ComponentKeyOf<brisnel::Flying>().name <
              brisnel::ComponentKeyOf<brisnel::RaycastShootDynamics>().name);
  EXPECT_TRUE(brisnel::ComponentKeyOf<brisnel::RaycastShootDynamics>().name <
              brisnel::ComponentKeyOf<brisnel::ShootingSound>().name);
}

}  // namespace
