// The graphics view of a command context: the same object, with the
// operations that record graphics work.
#pragma once

#include <string>

#include "core/rendering/command_context.h"

namespace brisnel {

class GraphicsContext : public CommandContext {
 public:
  // The context manager makes every context as a GraphicsContext, so that a
  // context may be viewed as one.
  explicit GraphicsContext(D3D12_COMMAND_LIST_TYPE type) : CommandContext(type) {}

  static GraphicsContext& Begin(const std::wstring& id = L"") {
    return CommandContext::Begin(id).GetGraphicsContext();
  }
};

}  // namespace brisnel
