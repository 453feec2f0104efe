// Files the console's browser test lays in the server's working folder, made by the core's own code:
//
//   console_test_files format FOLDER NAME WIDTH HEIGHT PRINTER
//       the print format NAME (WIDTH x HEIGHT mm) in FOLDER/Data/Formats with PRINTER ticked
//   console_test_files picture FOLDER ORDER PICTURE FORMAT COPIES
//       a picture with its settings file in FOLDER/ToPrint/ORDER, written long enough ago to count as whole
#include "OrderFiles.h"
#include "core/formats/FormatStore.h"
#include "core/formats/PrinterBindings.h"
#include "core/system/Path.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

namespace {
int Usage() {
    std::fputs("usage: console_test_files format FOLDER NAME WIDTH HEIGHT PRINTER\n"
               "       console_test_files picture FOLDER ORDER PICTURE FORMAT COPIES\n",
               stderr);
    return 2;
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 6)
        return Usage();
    Path.Build(args.at(1));
    if (args.at(0) == QStringLiteral("format")) {
        if (!QDir().mkpath(Path.Formats) ||
            CreateFormatFiles(Path.Formats, args.at(2), args.at(3).toDouble(), args.at(4).toDouble(), false,
                              0, QString()) != TCreateResult::Created)
            return 1;
        WritePrinterActive(Path.Formats, args.at(2), args.at(5), true);
        return 0;
    }
    if (args.at(0) == QStringLiteral("picture"))
        return AddOrderPicture(Path.ToPrint, args.at(2), args.at(3), QColor(40, 110, 190), args.at(4),
                               args.at(5).toInt())
                   ? 0
                   : 1;
    return Usage();
}
