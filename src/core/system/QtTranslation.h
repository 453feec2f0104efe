#pragma once

class QCoreApplication;

// Qt's own texts in Russian: the standard buttons of message boxes ("Да", "Нет", "Отмена"), file
// dialogs and the command-line help. They come from Qt's translation qtbase_ru in Qt's translations
// folder (Debian package qt6-translations-l10n). False, with a warning on stderr, when it is not
// there: Qt then speaks English.
bool InstallQtTranslation(QCoreApplication& app);
