// The event log: one time-stamped line per event, on the log page and appended to the log file.
#include "core/system/EventLog.h"
#include "core/system/Path.h"
#include "gui/main/MainWindow.h"
#include "gui/widgets/LimitSpinBox.h"

#include <QCheckBox>
#include <QListWidget>

void TMainWindow::Log(const QString& s) {
    const QString line = FormatLogLine(Clock(), s);
    lbLog->addItem(line);
    AppendLogFile(LogFileIn(Path.Self), line);
    if (cbAutoScroll->isChecked()) {
        lbLog->setCurrentRow(lbLog->count() - 1);
        lbLog->scrollToItem(lbLog->item(lbLog->count() - 1));
    }
    // The limit is read from the box's text as it stands, again before each deletion.
    while (lbLog->count() > LogLineLimit(LogMaxLines->text()))
        delete lbLog->takeItem(0);
    Q_EMIT logged(s);
}
