// The dark look on the real window: tick boxes in the printer and paper lists stand out from the list
// as much as the window's check boxes stand out from the window.
#include "WindowFixture.h"
#include "gui/main/DarkTheme.h"

#include <QCheckBox>
#include <QStyleOptionButton>
#include <QTabWidget>

namespace {
// The largest difference, channel by channel, between a pixel of the area and the colour around it.
int Contrast(const QImage& image, const QRect& area, const QColor& around) {
    int contrast = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            contrast = std::max({contrast, std::abs(c.red() - around.red()),
                                 std::abs(c.green() - around.green()), std::abs(c.blue() - around.blue())});
        }
    return contrast;
}

// An empty tick box of the list's first item: the item has no text, so its row is the box on the list.
int TickBoxContrast(QListWidget* list) {
    list->clear();
    auto* item = new QListWidgetItem(QString(), list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    list->clearSelection();
    list->setCurrentItem(nullptr);
    const QRect row = list->visualItemRect(item);
    const QImage image = list->viewport()->grab().toImage();
    return Contrast(image, row.intersected(image.rect()), list->palette().color(QPalette::Base));
}

int CheckBoxContrast(QCheckBox* box) {
    box->setChecked(false);
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    const QImage image = box->grab().toImage();
    return Contrast(image, indicator.intersected(image.rect()), box->palette().color(QPalette::Window));
}
} // namespace

class TestDarkTheme : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tickBoxesInListsStandOutAsCheckBoxesDo() {
        ApplyDarkTheme(*qApp);
        WindowFixture fx;
        fx.writeFile(QStringLiteral("QarnServer.ini"), "[Main]\r\nAutoStart=0\r\n");
        TMainWindow* w = fx.start();
        QTRY_VERIFY(w->Activated());
        const int checkBox = CheckBoxContrast(w->cbAutoStart);
        QVERIFY2(checkBox >= 10, qPrintable(QString::number(checkBox)));
        w->pcMain->setCurrentIndex(1);
        const int printers = TickBoxContrast(w->clbPrinterList);
        QVERIFY2(printers >= checkBox, qPrintable(QStringLiteral("%1 < %2").arg(printers).arg(checkBox)));
        w->pcMain->setCurrentIndex(2);
        for (QListWidget* list : {w->clbPrinters, w->clbPagesSize}) {
            w->pcWizard->setCurrentWidget(list->parentWidget());
            const int contrast = TickBoxContrast(list);
            QVERIFY2(
                contrast >= checkBox,
                qPrintable(list->objectName() + QStringLiteral(": %1 < %2").arg(contrast).arg(checkBox)));
        }
    }
};

QTEST_MAIN(TestDarkTheme)
#include "test_darktheme.moc"
