#pragma once
#include "core/engine/A.h"
#include "web/Console.h"
