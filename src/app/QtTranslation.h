#pragma once

class QCoreApplication;

// The window speaks Russian, and so do Qt's own texts in it (the buttons of message boxes, the
// dialogs) once Qt's Russian translation is installed: qtbase_ru.qm from Qt's translations folder
// (Debian package qt6-translations-l10n, which the package recommends). Returns false when it is not
// there; Qt's texts then stay English.
bool InstallQtRussianTranslation(QCoreApplication& app);
