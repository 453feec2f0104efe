#pragma once

class QApplication;

// The program's dark look: Fusion style with a dark palette.
void ApplyDarkTheme(QApplication& app);
