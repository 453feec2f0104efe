#pragma once

#include <QString>

// Who the program is: its title (also the first part of the window's caption and of the
// single-instance block's name) and its version.
QString ApplicationTitle();
QString ApplicationVersion();
// The day the program was built, "dd.MM.yyyy".
QString ApplicationBuildDate();

// The main window's design size: the window's fixed size and the default of the saved size.
inline constexpr int kMainWindowWidth = 890;
inline constexpr int kMainWindowHeight = 520;
