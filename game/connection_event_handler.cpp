/*
 * Every connection event and the per-frame update do nothing; the handler only holds the peer it
 * was given.
 */
#include "game/connection_event_handler.h"

void ConnectionEventHandler::OnConnected(const RakNet::SystemAddress&) {}

void ConnectionEventHandler::OnConnectionFailed(std::int32_t) {}

void ConnectionEventHandler::OnDisconnected(const RakNet::SystemAddress&) {}

void ConnectionEventHandler::OnConnectionLost(const RakNet::SystemAddress&) {}

void ConnectionEventHandler::OnIncomingConnection(const RakNet::SystemAddress&) {}

void ConnectionEventHandler::Update() {}
