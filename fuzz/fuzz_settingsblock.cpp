// A settings block as a .prt file brings it (any bytes): restored on a printer, turned into a job
// ticket. The ticket never carries a job-control attribute nor an option or value the printer does
// not offer; nothing crashes.
#include "FuzzFiles.h"
#include "core/formats/PrinterSetup.h"
#include "core/printing/Printer.h"
#include "core/printing/SettingsBlockOptions.h"

namespace {

// A photo printer with the public settings and one option of its own queue.
class TFuzzPrinter final : public IPrinterDriver {
public:
    QString DeviceName() const override { return QStringLiteral("Fuzz"); }
    QString DriverName() const override { return QStringLiteral("Fuzz Driver"); }
    QString PortName() const override { return QStringLiteral("fuzz:"); }
    QList<TPaper> Papers() const override {
        // Two papers, A4 and 10x15, so that a restored settings block is matched against a real
        // paper list.
        return {{QStringLiteral("A4"), 9, 2100, 2970, 300, 300, 300, 300, QStringLiteral("iso_a4_210x297mm")},
                {QStringLiteral("10x15"), 256, 1016, 1524, 0, 0, 0, 0, QStringLiteral("na_index-4x6_4x6in")}};
    }
    int DefaultPaperIndex() const override { return 0; }
    // Five options of two choices each; the ticket built later is checked against exactly these
    // through Offers.
    QList<TDriverOption> Options() const override {
        // Each choice pairs its value with itself, and the first value becomes the default, so
        // every list passed here must be non-empty.
        const auto option = [](const char* keyword, QStringList values) {
            TDriverOption o;
            o.Keyword = QString::fromLatin1(keyword);
            for (const QString& v : values)
                o.Choices.append({v, v});
            o.Default = values.first();
            return o;
        };
        return {option("print-quality", {QStringLiteral("4"), QStringLiteral("5")}),
                option("printer-resolution", {QStringLiteral("300dpi"), QStringLiteral("600dpi")}),
                option("print-color-mode", {QStringLiteral("color"), QStringLiteral("monochrome")}),
                option("media-type", {QStringLiteral("stationery"), QStringLiteral("photographic")}),
                option("cupsInkSet", {QStringLiteral("Std"), QStringLiteral("Photo")})};
    }
    int DefaultXDpi() const override { return 300; }
    int DefaultYDpi() const override { return 300; }
    // No job is ever started; only the ticket and the device capabilities are built from the
    // restored block.
    std::unique_ptr<IPrintJob> StartJob(const TJobTicket&) override { return nullptr; }
};

// A print system that knows only the printer "Fuzz"; every job, event and snapshot query answers
// empty or none.
class TFuzzSystem final : public IPrintSystem {
public:
    QStringList PrinterNames() const override { return {QStringLiteral("Fuzz")}; }
    QString DefaultPrinterName() const override { return QStringLiteral("Fuzz"); }
    std::unique_ptr<IPrinterDriver> OpenPrinter(const QString& name) const override {
        // Any other name gives no driver, which the target later meets as a null current driver.
        return name == QStringLiteral("Fuzz") ? std::make_unique<TFuzzPrinter>() : nullptr;
    }
    TPrintersSnapshot Snapshot() const override { return {}; }
    TJobRecord Job(int) const override { return {}; }
    std::optional<QList<TJobRecord>> ActiveJobs() const override { return std::nullopt; }
    std::optional<int> SubscribeToJobs(int) const override { return std::nullopt; }
    TEventsAnswer RenewJobSubscription(int, int) const override { return {}; }
    TEventsAnswer JobEvents(int, int) const override { return {}; }
    bool CancelJob(int) const override { return false; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built once per process and shared by every input, so the system and printer are not rebuilt
    // on each run.
    static TPrinter printer(std::make_shared<TFuzzSystem>());
    const QString path = WriteFuzzFile(QStringLiteral("p.prt"), data, size);
    try {
        TPrinterSetup setup(printer);
        setup.LoadSetup(path);
    } catch (const std::exception&) {
        // Any standard exception from loading counts as a refusal; the input is skipped, not
        // reported.
        return 0; // refused with a reason
    }
    // A loaded setup may leave no driver selected; then there is no ticket to check.
    IPrinterDriver* driver = printer.CurrentDriver();
    if (driver == nullptr)
        return 0;
    const TJobTicket ticket = TPrinter::TicketFor(*driver, printer.SettingsBlock());
    // A job-control keyword, or a keyword or value the driver lacks, traps, and the fuzzer reports
    // that as a crash.
    for (const auto& [keyword, value] : ticket.Options)
        if (SettingsBlockOptions::IsJobControl(keyword) ||
            !SettingsBlockOptions::Offers(*driver, keyword, value))
            __builtin_trap();
    (void)TPrinter::CapsFor(*driver, printer.SettingsBlock());
    return 0;
}
