// The node-sharing layer's consistency check, for member functions of its
// node, port and manager: a failed condition goes to the host under the
// layer's module name, and the caller carries on.
#pragma once

#include "host/assertion.h"

constexpr const char *kArtNetManagerModule = "ArtNet Manager";

#define REPORT(cond, text) CORV_CHECK_TEXT(mCorvalaParameters, cond, text, kArtNetManagerModule)
