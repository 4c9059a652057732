// The Windows CE interface as this program uses it on Linux: include this one header.
// Each area has its own header; the implementations live beside them in platform/.
#pragma once

#include "wce_types.h"
#include "wce_system.h"
#include "wce_thread.h"
#include "wce_window.h"
#include "wce_gdi.h"
#include "wce_audio.h"
#include "wce_inet.h"
