// Input scripts of the headless backend: any bytes are read or refused, never misread.
#include <cstdint>
#include <string>

#include "headless/headless.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  wce::headless::setScript(std::string(reinterpret_cast<const char*>(data), size), error);
  return 0;
}
