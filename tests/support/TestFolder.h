#pragma once

// A working folder of a test's own: the program's paths point into it, with ToPrint, Data and
// Data/Formats made; gone with the object.
#include "core/system/Path.h"

#include <QDir>
#include <QTemporaryDir>

class TTestFolder {
public:
    TTestFolder() {
        Path.Build(m_dir.path());
        for (const QString& folder : {Path.ToPrint, Path.Data, Path.Formats})
            m_made = QDir().mkpath(folder) && m_made;
    }
    // The folder itself (without a "/" at the end).
    QString Root() const { return m_dir.path(); }
    // Whether the folder and its sub-folders were made.
    bool Made() const { return m_dir.isValid() && m_made; }

private:
    QTemporaryDir m_dir;
    bool m_made = true;
};
