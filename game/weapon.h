// The player's weapon record: the shots left in its one magazine.
#pragma once

#include <cstdint>

namespace brisnel {

struct Weapon {
  std::int32_t ammo_ = 10;
};

}  // namespace brisnel
