// Requests that a later start of the program sends the running one: any line gets an answer.
#include <cstdint>
#include <string>

#include "instance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  wce::instanceAnswer(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
