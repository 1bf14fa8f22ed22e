// The settings file: any bytes give a settings record, and the record written
// back reads the same.
#include <cstddef>
#include <cstdint>

#include "core/config/config_file.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brisnel;
  fuzz::Engine();
  const std::string path = fuzz::WriteInput("config.cfg", data, size);
  ConfigFile file;
  const RuntimeSettings read = file.Read(path);

  const std::string written = fuzz::Folder() + "written.cfg";
  file.Write(written, read);
  if (!(file.Read(written) == read)) fuzz::Fail("the settings written back read differently");
  return 0;
}
