// Texture files: any bytes decode to a record a device can take, or to the one
// magenta texel.
#include <cstddef>
#include <cstdint>

#include "core/resources/texture.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brisnel;
  fuzz::Engine();
  const std::string path = fuzz::WriteInput("texture.img", data, size);
  const TextureFile file(path);
  const TextureData& record = file.GetData();
  if (!record.valid || record.pixels == nullptr) fuzz::Fail("no texels");
  if (record.width < 1 || record.height < 1 || record.width > MAX_TEXTURE_DIMENSION ||
      record.height > MAX_TEXTURE_DIMENSION) {
    fuzz::Fail("a size no device takes");
  }
  if (record.size != static_cast<std::uint32_t>(record.width) * record.height ||
      record.row_pitch != static_cast<std::uint32_t>(record.width) * 4) {
    fuzz::Fail("sizes that disagree");
  }
  if (file.IsReplacement() &&
      (record.size != 1 || record.pixels[0] != 255 || record.pixels[1] != 0 ||
       record.pixels[2] != 255 || record.pixels[3] != 255)) {
    fuzz::Fail("a replacement that is not one magenta texel");
  }
  // Every texel is touched, so that a short block is caught.
  unsigned sum = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(record.size) * 4; ++i) {
    sum += record.pixels[i];
  }
  volatile unsigned keep = sum;
  (void)keep;
  return 0;
}
