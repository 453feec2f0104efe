// The event log: one time-stamped line per event, on the log page and appended to the log file.
#include "core/system/EventLog.h"
#include "core/system/Path.h"
#include "gui/main/MainWindow.h"
#include "gui/widgets/LimitSpinBox.h"
#include "gui/widgets/LogView.h"

#include <QCheckBox>

void TMainWindow::Log(const QString& s) {
    const QString line = FormatLogLine(Clock(), s);
    AppendLogFile(LogFileIn(Path.Self), line);
    // The limit is read from the box's text as it stands.
    lbLog->Append(line, LogLineLimit(LogMaxLines->text()), cbAutoScroll->isChecked());
    Q_EMIT logged(s);
}
