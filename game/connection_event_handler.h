// Receiver of a network peer's connection events. The game has no network
// play yet, so its handler reacts to nothing.
#pragma once

#include <cstdint>

#include "platform/raknet/raknet_types.h"

namespace brisnel {

class IConnectionEventHandler {
 public:
  virtual void OnConnected(const RakNet::SystemAddress& address) = 0;
  virtual void OnConnectionFailed(std::int32_t reason) = 0;
  virtual void OnDisconnected(const RakNet::SystemAddress& address) = 0;
  virtual void OnConnectionLost(const RakNet::SystemAddress& address) = 0;
  virtual void OnIncomingConnection(const RakNet::SystemAddress& address) = 0;

 protected:
  // Handlers are never deleted through the interface.
  ~IConnectionEventHandler() = default;
};

}  // namespace brisnel

class ConnectionEventHandler : public brisnel::IConnectionEventHandler {
 public:
  explicit ConnectionEventHandler(RakNet::RakPeerInterface* peer) : peer_(peer) {}
  ~ConnectionEventHandler() = default;

  void OnConnected(const RakNet::SystemAddress& address) override;
  void OnConnectionFailed(std::int32_t reason) override;
  void OnDisconnected(const RakNet::SystemAddress& address) override;
  void OnConnectionLost(const RakNet::SystemAddress& address) override;
  void OnIncomingConnection(const RakNet::SystemAddress& address) override;
  // Called once per frame by its owner; nothing to poll yet.
  void Update();

  RakNet::RakPeerInterface* GetPeer() const { return peer_; }

 private:
  RakNet::RakPeerInterface* peer_;
};
