/*
 * Keeps, for each command-list type, every context it has made and a FIFO queue of the freed ones.
 * RequestContext resets the oldest freed context, or constructs and initializes a new one.
 * FreeContext, called from Finish, puts a context back in the queue.
 */
#include "core/rendering/command_context_manager.h"

#include "core/rendering/command_context.h"
#include "core/rendering/graphics_context.h"
#include "core/utilities/assert.h"

namespace brisnel {

CommandContextManager::~CommandContextManager() {
  // These queues hold only borrowed pointers; the contexts themselves are deleted below from
  // context_pool_.
  for (auto& queue : available_contexts_) queue = {};
  // Contexts go with their manager; their lists keep the device alive until then.
  for (auto& pool : context_pool_) {
    // Every context was constructed as a GraphicsContext in RequestContext, so it is deleted
    // through that type.
    for (CommandContext* context : pool) delete static_cast<GraphicsContext*>(context);
    pool.clear();
  }
}

CommandContext* CommandContextManager::RequestContext(D3D12_COMMAND_LIST_TYPE type) {
  // The type indexes arrays of 4, which matches the direct, bundle, compute and copy values 0 to
  // 3.
  auto& available = available_contexts_[type];
  CommandContext* ret = nullptr;
  if (available.empty()) {
    ret = new GraphicsContext(type);
    context_pool_[type].push_back(ret);
    ret->Initialize();
  } else {
    ret = available.front();
    available.pop();
    ret->Reset();
  }
  BRISNEL_ASSERT(ret != nullptr);
  BRISNEL_ASSERT(ret->type_ == type);
  return ret;
}

void CommandContextManager::FreeContext(CommandContext* context) {
  BRISNEL_ASSERT(context != nullptr);
  if (context == nullptr) return;
  available_contexts_[context->type_].push(context);
}

}  // namespace brisnel
