// Pools the command contexts of each list type: a request takes the context
// freed longest ago, or makes a new one when none is free.
#pragma once

#include <queue>
#include <vector>

#include "platform/d3d12/d3d12.h"

namespace brisnel {

class CommandContext;

class CommandContextManager {
 public:
  CommandContextManager() = default;
  ~CommandContextManager();
  CommandContextManager(const CommandContextManager&) = delete;
  CommandContextManager& operator=(const CommandContextManager&) = delete;

  void Startup() {}
  CommandContext* RequestContext(D3D12_COMMAND_LIST_TYPE type);
  void FreeContext(CommandContext* context);

  std::size_t ContextCount(D3D12_COMMAND_LIST_TYPE type) const {
    return context_pool_[type].size();
  }
  std::size_t FreeContextCount(D3D12_COMMAND_LIST_TYPE type) const {
    return available_contexts_[type].size();
  }

 private:
  std::vector<CommandContext*> context_pool_[4];
  std::queue<CommandContext*> available_contexts_[4];
};

}  // namespace brisnel
