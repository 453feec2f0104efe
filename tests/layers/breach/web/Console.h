#pragma once
#include "gui/Page.h"

#include <QPushButton>
