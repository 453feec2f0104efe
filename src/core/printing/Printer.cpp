#include "core/printing/Printer.h"

#include "core/printing/CupsPrintSystem.h"
#include "core/printing/SettingsBlockOptions.h"

#include <QSet>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr int kMinPrivateSize = 1024;
constexpr int kPrivateGranule = 256;
constexpr int kMaxPrivateSize = 0xFF00; // dmDriverExtra is 16 bits; whole granules

// The sheet in whole pixels, as libcups sizes the raster it sends (the fraction of a pixel is cut):
// the page then has exactly the raster's size.
int SheetPixels(int tenths, int dpi) {
    return int(std::max<qint64>(qint64(tenths) * dpi / 254, 0));
}

// Margins in the nearest whole pixels.
int MarginPixels(int hundredths, int dpi) {
    return int(std::llround(double(hundredths) * dpi / 2540.0));
}

} // namespace

TPrinter::TPrinter(std::shared_ptr<IPrintSystem> system) : m_system(std::move(system)) {}

void TPrinter::Refresh() {
    const QString current = m_index >= 0 && m_index < m_printers.size() ? m_printers.at(m_index) : QString();
    m_printers = m_system ? m_system->PrinterNames() : QStringList();
    m_listed = true;
    m_drivers.clear();
    // The current printer stays current (with its block) while it is installed.
    m_index = current.isEmpty() ? -1 : int(m_printers.indexOf(current));
    if (m_index < 0)
        m_devMode = TSettingsBlock();
}

void TPrinter::SetInstalled(const QStringList& printers) {
    if (m_listed && printers == m_printers)
        return;
    const QString current = m_index >= 0 && m_index < m_printers.size() ? m_printers.at(m_index) : QString();
    for (auto it = m_drivers.begin(); it != m_drivers.end();)
        it = printers.contains(it.key()) ? std::next(it) : m_drivers.erase(it);
    m_printers = printers;
    m_listed = true;
    m_index = current.isEmpty() ? -1 : int(m_printers.indexOf(current));
    if (m_index < 0)
        m_devMode = TSettingsBlock();
}

const QStringList& TPrinter::Printers() {
    if (!m_listed) {
        m_printers = m_system ? m_system->PrinterNames() : QStringList();
        m_listed = true;
    }
    return m_printers;
}

int TPrinter::IndexOf(const QString& name) {
    const QStringList& printers = Printers();
    const qsizetype exact = printers.indexOf(name);
    if (exact >= 0)
        return int(exact);
    for (qsizetype i = 0; i < printers.size(); ++i)
        if (QString::compare(printers.at(i), name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

int TPrinter::PrinterIndex() {
    EnsureCurrent();
    return m_index;
}

void TPrinter::SetPrinterIndex(int index) {
    const QStringList& printers = Printers();
    if (index == -1) {
        index = m_system ? IndexOf(m_system->DefaultPrinterName()) : -1;
        if (index < 0 && !printers.isEmpty())
            index = 0;
        if (index < 0)
            return; // nothing installed: there is no printer to make current
    }
    if (index < 0 || index >= printers.size())
        throw TPrintError(u"Принтера с номером %1 нет (всего принтеров: %2)"_s.arg(index)
                              .arg(printers.size())
                              .toStdString());
    if (index == m_index)
        return;
    IPrinterDriver* driver = DriverFor(printers.at(index));
    if (driver == nullptr)
        throw TPrintError(u"Принтер «%1» недоступен"_s.arg(printers.at(index)).toStdString());
    m_devMode = DefaultSettingsBlockFor(*driver);
    m_index = index;
}

void TPrinter::SetPrinter(const QString& device, const QString& driver, const QString& port,
                          const TSettingsBlock& devMode) {
    // The system knows each printer's driver and port; only the device name selects the printer.
    Q_UNUSED(driver);
    Q_UNUSED(port);
    const int index = IndexOf(device);
    if (index < 0)
        throw TPrintError(u"Принтер «%1» не установлен"_s.arg(device).toStdString());
    IPrinterDriver* printerDriver = DriverFor(m_printers.at(index));
    if (printerDriver == nullptr)
        throw TPrintError(u"Принтер «%1» недоступен"_s.arg(device).toStdString());
    m_devMode = devMode.IsNull() ? DefaultSettingsBlockFor(*printerDriver) : devMode;
    m_index = index;
}

QString TPrinter::Device() {
    EnsureCurrent();
    return m_index >= 0 ? m_printers.at(m_index) : QString();
}

QString TPrinter::Driver() {
    const IPrinterDriver* driver = CurrentDriver();
    return driver ? driver->DriverName() : QString();
}

QString TPrinter::Port() {
    const IPrinterDriver* driver = CurrentDriver();
    return driver ? driver->PortName() : QString();
}

TSettingsBlock& TPrinter::SettingsBlock() {
    EnsureCurrent();
    return m_devMode;
}

int TPrinter::SettingsBlockSize() {
    const IPrinterDriver* driver = CurrentDriver();
    return driver ? SettingsBlockSizeFor(*driver) : 0;
}

TSettingsBlock TPrinter::DefaultSettingsBlock() {
    const IPrinterDriver* driver = CurrentDriver();
    return driver ? DefaultSettingsBlockFor(*driver) : TSettingsBlock();
}

IPrinterDriver* TPrinter::CurrentDriver() {
    EnsureCurrent();
    return m_index >= 0 ? DriverFor(m_printers.at(m_index)) : nullptr;
}

TDeviceCaps TPrinter::DeviceCaps() {
    const IPrinterDriver* driver = CurrentDriver();
    return driver ? CapsFor(*driver, m_devMode) : TDeviceCaps();
}

int TPrinter::Copies() {
    EnsureCurrent();
    return m_devMode.Has(TSettingsBlock::DM_COPIES) && m_devMode.Copies() > 0 ? m_devMode.Copies() : 1;
}

void TPrinter::SetCopies(int copies) {
    EnsureCurrent();
    m_devMode.SetI16(TSettingsBlock::kCopies, qint16(std::clamp(copies, 1, 0x7FFF)));
    m_devMode.SetFields(m_devMode.Fields() | TSettingsBlock::DM_COPIES);
}

void TPrinter::CheckPaper() {
    const IPrinterDriver* driver = CurrentDriver();
    if (driver == nullptr)
        return;
    const QString missing = SettingsBlockOptions::MissingPaper(*driver, m_devMode);
    if (!missing.isEmpty())
        throw TPrintError(u"принтер «%1» больше не предлагает бумагу «%2» из сохранённых настроек"_s
                              .arg(driver->DeviceName(), missing)
                              .toStdString());
}

std::unique_ptr<IPrintJob> TPrinter::BeginDoc() {
    IPrinterDriver* driver = CurrentDriver();
    if (driver == nullptr)
        throw TPrintError("Не установлено ни одного принтера");
    CheckPaper();
    TJobTicket ticket = TicketFor(*driver, m_devMode);
    ticket.Title = Title;
    // Told once for each printer and set of entries, however many jobs the block makes.
    if (!ticket.Dropped.isEmpty()) {
        const QString told = driver->DeviceName() + u'\n' + ticket.Dropped.join(u'\n');
        if (!m_droppedTold.contains(told)) {
            m_droppedTold.insert(told);
            m_dropped = ticket.Dropped;
        }
    }
    std::unique_ptr<IPrintJob> job = driver->StartJob(ticket);
    if (!job)
        throw TPrintError(u"Принтер «%1» не принял задание"_s.arg(driver->DeviceName()).toStdString());
    return job;
}

QStringList TPrinter::TakeDroppedOptions() {
    return std::exchange(m_dropped, {});
}

TJobTicket TPrinter::TicketFor(const IPrinterDriver& driver, const TSettingsBlock& devMode) {
    TJobTicket ticket;
    ticket.Copies = devMode.Has(TSettingsBlock::DM_COPIES) && devMode.Copies() > 0 ? devMode.Copies() : 1;
    const QList<TPaper> papers = driver.Papers();
    const int paper = SettingsBlockOptions::PaperIndex(driver, devMode);
    if (paper >= 0)
        ticket.Paper = papers.at(paper);
    ticket.XDpi = SettingsBlockOptions::XDpi(driver, devMode);
    ticket.YDpi = SettingsBlockOptions::YDpi(driver, devMode);

    // Every option the driver offers, in its order, with the value the block asks for (or the
    // driver's default). Nothing else of the private part is sent: an entry for an option the queue
    // does not declare, with a value it does not offer, or for a job-control attribute is left out.
    QSet<QString> sent;
    const QList<TDriverOption> options = driver.Options();
    for (const TDriverOption& option : options) {
        if (SettingsBlockOptions::IsJobControl(option.Keyword) || sent.contains(option.Keyword))
            continue;
        sent.insert(option.Keyword);
        const QString value = SettingsBlockOptions::Value(driver, devMode, option.Keyword);
        if (!value.isEmpty())
            ticket.Options.append({option.Keyword, value});
    }
    for (const auto& [keyword, value] : devMode.PrivateOptions()) {
        if (keyword == SettingsBlockOptions::kPaper && paper >= 0 && value == ticket.Paper.Media)
            continue; // the paper's own entry: it chose the ticket's paper
        if (!sent.contains(keyword) || !SettingsBlockOptions::Offers(driver, keyword, value))
            ticket.Dropped.append(keyword + u'=' + value);
    }
    return ticket;
}

// The page is the sheet in the block's orientation. The sheet (the raster sent to the queue) is
// portrait: XDpi across its width, YDpi along its height, as many whole pixels as the raster has,
// margins as the queue reports them for the portrait sheet. A landscape page is the sheet turned a quarter
// turn: WritePageImage rotates it 90 degrees counter-clockwise onto the sheet, the page's top edge on the
// sheet's left edge. So the page's left, top, right and bottom edges are the sheet's bottom, left, top and
// right edges, and the page's x axis runs along the sheet's height (LOGPIXELSX = the sheet's YDpi).
TDeviceCaps TPrinter::CapsFor(const IPrinterDriver& driver, const TSettingsBlock& devMode) {
    TDeviceCaps caps;
    const int xdpi = SettingsBlockOptions::XDpi(driver, devMode);
    const int ydpi = SettingsBlockOptions::YDpi(driver, devMode);
    caps.Landscape = SettingsBlockOptions::IsLandscape(devMode);
    caps.LogPixelsX = caps.Landscape ? ydpi : xdpi;
    caps.LogPixelsY = caps.Landscape ? xdpi : ydpi;
    const int index = SettingsBlockOptions::PaperIndex(driver, devMode);
    if (index < 0)
        return caps;
    const TPaper paper = driver.Papers().at(index);

    const int sheetWidth = SheetPixels(paper.WidthTenths, xdpi);
    const int sheetHeight = SheetPixels(paper.HeightTenths, ydpi);
    const int left = MarginPixels(paper.MarginLeft, xdpi);
    const int right = MarginPixels(paper.MarginRight, xdpi);
    const int top = MarginPixels(paper.MarginTop, ydpi);
    const int bottom = MarginPixels(paper.MarginBottom, ydpi);
    if (caps.Landscape) {
        caps.PhysicalWidth = sheetHeight;
        caps.PhysicalHeight = sheetWidth;
        caps.PhysicalOffsetX = bottom;
        caps.PhysicalOffsetY = left;
        caps.HorzRes = sheetHeight - bottom - top;
        caps.VertRes = sheetWidth - left - right;
    } else {
        caps.PhysicalWidth = sheetWidth;
        caps.PhysicalHeight = sheetHeight;
        caps.PhysicalOffsetX = left;
        caps.PhysicalOffsetY = top;
        caps.HorzRes = sheetWidth - left - right;
        caps.VertRes = sheetHeight - top - bottom;
    }
    caps.HorzRes = std::max(caps.HorzRes, 0);
    caps.VertRes = std::max(caps.VertRes, 0);
    return caps;
}

TSettingsBlock TPrinter::DefaultSettingsBlockFor(const IPrinterDriver& driver) {
    TSettingsBlock devMode = TSettingsBlock::Create(driver.DeviceName(), SettingsBlockSizeFor(driver));
    devMode.SetFields(TSettingsBlock::DM_ORIENTATION | TSettingsBlock::DM_COPIES);
    devMode.SetI16(TSettingsBlock::kOrientation, TSettingsBlock::DMORIENT_PORTRAIT);
    devMode.SetI16(TSettingsBlock::kCopies, 1);
    const QList<TPaper> papers = driver.Papers();
    const int paper = SettingsBlockOptions::PaperIndex(driver, devMode);
    if (paper >= 0)
        SettingsBlockOptions::SetPaper(devMode, papers.at(paper));
    // A default that does not fit the private part is still what the driver does when asked nothing.
    // Job-control attributes are never the block's.
    for (const TDriverOption& option : driver.Options())
        if (!option.Default.isEmpty() && !SettingsBlockOptions::IsJobControl(option.Keyword))
            SettingsBlockOptions::SetValue(driver, devMode, option.Keyword, option.Default);
    return devMode;
}

// The private part is sized once per printer from its options, so every block of that printer (and
// every .prt written for it) has one size: twice the room the defaults take as entries, in whole
// 256-byte granules, at least 1024 bytes; a driver may fix its own size instead.
int TPrinter::SettingsBlockSizeFor(const IPrinterDriver& driver) {
    const int fixed = driver.PrivateSize();
    if (fixed >= 0)
        return TSettingsBlock::kPublicSize + std::min(fixed, 0xFFFF);
    qint64 entries = 1; // the empty entry that ends the list
    for (const TDriverOption& option : driver.Options())
        entries += option.Keyword.toUtf8().size() + 1 + option.Default.toUtf8().size() + 1;
    const qint64 granules = (2 * entries + kPrivateGranule - 1) / kPrivateGranule;
    const qint64 privateSize =
        std::clamp<qint64>(granules * kPrivateGranule, kMinPrivateSize, kMaxPrivateSize);
    return TSettingsBlock::kPublicSize + int(privateSize);
}

IPrinterDriver* TPrinter::DriverFor(const QString& name) {
    const auto found = m_drivers.constFind(name);
    if (found != m_drivers.constEnd())
        return found->get();
    if (!m_system)
        return nullptr;
    std::shared_ptr<IPrinterDriver> driver = m_system->OpenPrinter(name);
    if (!driver)
        return nullptr; // not cached: the printer may come back
    m_drivers.insert(name, driver);
    return driver.get();
}

// The printer object always has a current printer while any is installed: the system's default one
// until the program chooses another.
void TPrinter::EnsureCurrent() {
    if (m_index >= 0)
        return;
    try {
        SetPrinterIndex(-1);
    } catch (const TPrintSystemTimeout&) {
        throw; // nothing is known: the caller tries again later
    } catch (const TPrintError&) {
        // The default printer went away since the list was read: PrinterIndex() stays -1.
    }
}

namespace {

std::mutex g_printerMutex;
std::shared_ptr<IPrintSystem> g_printSystem;
std::unique_ptr<TPrinter> g_printer;

// The program's printers are the CUPS ones unless a test installed its own system (lock held).
std::shared_ptr<IPrintSystem> SystemLocked() {
    if (!g_printSystem)
        g_printSystem = CreateCupsPrintSystem();
    return g_printSystem;
}
} // namespace

TPrinter& Printer() {
    const std::lock_guard lock(g_printerMutex);
    if (!g_printer)
        g_printer = std::make_unique<TPrinter>(SystemLocked());
    return *g_printer;
}

std::shared_ptr<IPrintSystem> PrintSystem() {
    const std::lock_guard lock(g_printerMutex);
    return SystemLocked();
}

// A printer object made before is reset in place, so references to it stay valid.
void SetPrintSystem(std::shared_ptr<IPrintSystem> system) {
    const std::lock_guard lock(g_printerMutex);
    g_printSystem = std::move(system);
    if (g_printer)
        *g_printer = TPrinter(g_printSystem);
}
