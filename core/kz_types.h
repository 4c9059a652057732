// Types shared by every module of the runtime library and its callers.
#pragma once

#include <cstdint>

#include "byte_order.h"
#include "wce_types.h"

// Status of the runtime library: 0 success, negative failure.
typedef int16_t KZErrorCode;

enum : KZErrorCode {
  KZ_OK = 0,
  KZ_ERR_FAILED = -1,
  KZ_ERR_TABLE_FULL = -2,           // out of memory or table full
  KZ_ERR_NO_PLANE = -3,             // no such plane or draw target
  KZ_ERR_NOT_FOUND = -5,            // resource not found
  KZ_ERR_GRAPHICS_DB = -7,
  KZ_ERR_WRONG_DEPTH = -8,
  KZ_ERR_NO_MEMORY = -9,
  KZ_ERR_NO_STORAGE = -10,          // out of storage memory, or no fitting screen mode
  KZ_ERR_SILENT_STOP = -11,
  KZ_ERR_DB_NOT_FOUND = -12,        // database not found or already open
  KZ_ERR_CHECKSUM = -13,
  KZ_ERR_WRONG_LENGTH = -14,        // wrong length or version
  KZ_ERR_OTHER_INSTANCE = -16,
  KZ_ERR_DEPTH_UNSUPPORTED = -17,
  KZ_ERR_UNSUPPORTED_FORMAT = -18,
  KZ_ERR_READ_FAILED = -19,         // a stored file is there but could not be read: not damage
  KZ_ERR_READ_ONLY = -20,           // the storage refuses writing
};

// A four-character code with its first character in the high byte: 'aFRM', 'aBST', 'USER'.
typedef uint32_t KZTypeCode;
constexpr KZTypeCode KZMakeTypeCode(const char (&s)[5]) {
  const uint8_t bytes[4] = {uint8_t(s[0]), uint8_t(s[1]), uint8_t(s[2]), uint8_t(s[3])};
  return wce::getBE32(bytes);
}

// x, y, width, height.
struct KZRect {
  int16_t x;
  int16_t y;
  int16_t w;
  int16_t h;
};
