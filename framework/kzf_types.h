// Types shared by the framework and the game.
#pragma once

#include <cstdint>

#include "kz_types.h"

// Result of framework and game operations: 0 success, 1 handled, 2 not handled (pass the event
// on), 4 form stack partly restored; negative values are failures.
typedef int32_t KZFResult;

enum : KZFResult {
  KZF_OK = 0,
  KZF_HANDLED = 1,
  KZF_NOT_HANDLED = 2,
  KZF_PARTLY_RESTORED = 4,
  KZF_ERR_FAILED = -1,
  KZF_ERR_NOTHING_STORED = -4,
  KZF_ERR_RESOURCE_MISSING = -5,
  KZF_ERR_NO_MEMORY = -9,
  KZF_ERR_OVERRUN = -10,            // stream overrun or save failure
  KZF_ERR_STOP = -11,
  KZF_ERR_NEWER_ELEMENT = -14,      // stream element newer than the stream
  KZF_ERR_NOT_HERE = -18,           // not implemented here: the caller falls back
  KZF_ERR_MISSING = -50,            // application or manager missing
};
