#pragma once
#include "core/engine/B.h"
#include "gui/Page.h"

#include <QWidget>
