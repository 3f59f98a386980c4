// The record writer's former spelling, kept for one release so that programs
// built against the installed package keep compiling: include "recio/writer.h".
#pragma once

#include "recio/writer.h"
