#pragma once
#include "core/engine/A.h"
