/*
 * Tests saving and loading a printer settings file. The file holds three fixed 512-byte UTF-16
 * fields for the printer, driver and port names, a four-byte little-endian block length, then the
 * settings block. The fixture installs three fake printers whose drivers use two block sizes, so a
 * file can be saved with one printer current and loaded with another. A load must either apply the
 * whole file or throw and leave the printer unchanged, and a save writes exactly the length the
 * current driver asks for.
 */
#include "PrintingTestSupport.h"
#include "core/files/FileSizeLimit.h"
#include "core/formats/PrinterSetup.h"
#include "core/printing/Printer.h"
#include "core/printing/SettingsBlockOptions.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Printers whose drivers keep blocks of 1200 (Alpha, Gamma) and 1000 bytes (Beta).
class PrinterSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_system = std::make_shared<TFakePrintSystem>();
        m_system->AddPrinter(MakePrinter(u"Alpha"_s, 980));
        m_system->AddPrinter(MakePrinter(u"Beta"_s, 780));
        m_system->AddPrinter(MakePrinter(u"Gamma"_s, 980));
        m_printer = std::make_unique<TPrinter>(m_system);
    }

    // Driver and port are built from the name, so each field in the file can be told apart.
    // PrivateSize sets the block size the driver reports: 980 for 1200 bytes and 780 for 1000, per
    // the fixture's comment.
    static TFakePrinter MakePrinter(const QString& name, int privateSize) {
        TFakePrinter printer = PhotoPrinter(name);
        printer.Driver = name + u" Driver"_s;
        printer.Port = u"usb://"_s + name;
        printer.PrivateSize = privateSize;
        return printer;
    }
    QString File(const QString& name = u"printer.prt"_s) const { return m_dir.filePath(name); }
    static QByteArray Read(const QString& fileName) {
        QFile file(fileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void Write(const QString& fileName, const QByteArray& data) {
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(data), data.size());
    }
    // Makes a printer current with an edited block and saves it.
    QByteArray SaveEdited(int index, const QString& fileName) {
        // Three copies, paper code 256 and a private option holding the device name make the block
        // differ from any default block and from another printer's edited block. The bytes
        // returned are the block as it was saved.
        m_printer->SetPrinterIndex(index);
        m_printer->SetCopies(3);
        SettingsBlockOptions::SetPaperCode(m_printer->SettingsBlock(), 256);
        m_printer->SettingsBlock().SetPrivateOption(u"marker"_s, m_printer->Device());
        TPrinterSetup(*m_printer).SaveSetup(fileName);
        return m_printer->SettingsBlock().Bytes();
    }

    QTemporaryDir m_dir;
    std::shared_ptr<TFakePrintSystem> m_system;
    std::unique_ptr<TPrinter> m_printer;
};

QByteArray Utf16Field(const QString& name) {
    // The expected field is 256 zero-filled UTF-16 units, low byte first, so any name shorter than
    // that ends in zeros.
    QByteArray field(512, '\0');
    for (qsizetype i = 0; i < name.size(); ++i) {
        field[2 * i] = char(name.at(i).unicode() & 0xFF);
        field[2 * i + 1] = char(name.at(i).unicode() >> 8);
    }
    return field;
}

TEST_F(PrinterSetupTest, FileLayout) {
    const QByteArray block = SaveEdited(0, File());
    const QByteArray data = Read(File());
    ASSERT_EQ(data.size(), 2740); // 1540 + a 1200-byte block
    // The fields start at 0, 512 and 1024 and the length at 1536, so the block starts at 1540.
    EXPECT_EQ(data.mid(0, 512), Utf16Field(u"Alpha"_s));
    EXPECT_EQ(data.mid(512, 512), Utf16Field(u"Alpha Driver"_s));
    EXPECT_EQ(data.mid(1024, 512), Utf16Field(u"usb://Alpha"_s));
    EXPECT_EQ(data.mid(1536, 4), QByteArray("\xB0\x04\x00\x00", 4)); // 1200
    EXPECT_EQ(data.mid(1540), block);
}

TEST_F(PrinterSetupTest, RefreshCopiesTheCurrentPrinter) {
    m_printer->SetPrinterIndex(1);
    TPrinterSetup setup(*m_printer);
    setup.Refresh();
    EXPECT_EQ(setup.Device, u"Beta"_s);
    EXPECT_EQ(setup.Driver, u"Beta Driver"_s);
    EXPECT_EQ(setup.Port, u"usb://Beta"_s);
    EXPECT_EQ(setup.DeviceMode, &m_printer->SettingsBlock());
}

TEST_F(PrinterSetupTest, LongNamesAreCutTo255Units) {
    // Both bytes of 0x0416 are non-zero, so a zero pair at bytes 510–511 can only come from the
    // cut, which keeps 255 units and leaves the last one as the terminator.
    const QString longName(300, QChar(0x0416)); // 300 units of "Ж"
    m_system->AddPrinter(MakePrinter(longName, 980));
    m_printer->Refresh();
    m_printer->SetPrinterIndex(m_printer->IndexOf(longName));
    TPrinterSetup(*m_printer).SaveSetup(File());
    const QByteArray data = Read(File());
    EXPECT_EQ(data.mid(0, 512), Utf16Field(longName.left(255)));
    EXPECT_EQ(data.mid(510, 2), QByteArray(2, '\0')); // the terminating zero in unit 255
    EXPECT_EQ(data.mid(512, 512), Utf16Field((longName + u" Driver"_s).left(255)));
}

TEST_F(PrinterSetupTest, RoundTripRestoresPrinterAndBlock) {
    const QByteArray saved = SaveEdited(2, File());
    // Selecting Alpha brings its default block, so a match after loading shows the block came from
    // the file, along with the copy count set before saving.
    m_printer->SetPrinterIndex(0); // another printer with its default block
    ASSERT_NE(m_printer->SettingsBlock().Bytes(), saved);
    TPrinterSetup(*m_printer).LoadSetup(File());
    EXPECT_EQ(m_printer->Device(), u"Gamma"_s);
    EXPECT_EQ(m_printer->SettingsBlock().Bytes(), saved);
    EXPECT_EQ(m_printer->Copies(), 3);
}

TEST_F(PrinterSetupTest, SavingRewritesTheWholeFile) {
    // The old file is longer than a settings file, so only a truncating write leaves exactly 2740
    // bytes.
    Write(File(), QByteArray(5000, 'x'));
    SaveEdited(0, File());
    EXPECT_EQ(Read(File()).size(), 2740);
}

// The block is always as long as the driver says, whatever the current block's length.
TEST_F(PrinterSetupTest, SavedBlockHasTheDriversSize) {
    // A 300-byte block is padded with 900 zeros up to Alpha's 1200. Below, a 1500-byte block is
    // cut to its first 1200 bytes, which drops the byte set at 1300.
    m_printer->SetPrinter(u"Alpha"_s, {}, {}, TSettingsBlock::Create(u"Alpha"_s, 300));
    TPrinterSetup(*m_printer).SaveSetup(File(u"short.prt"_s));
    const QByteArray shortFile = Read(File(u"short.prt"_s));
    ASSERT_EQ(shortFile.size(), 2740);
    EXPECT_EQ(shortFile.mid(1540, 300), m_printer->SettingsBlock().Bytes());
    EXPECT_EQ(shortFile.mid(1840), QByteArray(900, '\0'));

    TSettingsBlock longBlock = TSettingsBlock::Create(u"Alpha"_s, 1500);
    longBlock.Bytes()[1300] = 'x';
    m_printer->SetPrinter(u"Alpha"_s, {}, {}, longBlock);
    TPrinterSetup(*m_printer).SaveSetup(File(u"long.prt"_s));
    const QByteArray longFile = Read(File(u"long.prt"_s));
    ASSERT_EQ(longFile.size(), 2740);
    EXPECT_EQ(longFile.mid(1540), longBlock.Bytes().left(1200));
}

// A block read for a driver of another size: cut to it, or zero-filled up to it.
TEST_F(PrinterSetupTest, StoredBlockIsFittedToTheCurrentDriver) {
    const QByteArray alpha = SaveEdited(0, File(u"alpha.prt"_s)); // 1200 bytes
    const QByteArray beta = SaveEdited(1, File(u"beta.prt"_s));   // 1000 bytes

    // The block length comes from the driver current at load time, not from the printer named in
    // the file. Alpha's 1200-byte block is cut to Beta's 1000; that load makes Alpha current, so
    // Beta's 1000-byte block is then zero-filled up to 1200.
    m_printer->SetPrinterIndex(1); // Beta current: blocks are read as 1000 bytes
    TPrinterSetup(*m_printer).LoadSetup(File(u"alpha.prt"_s));
    EXPECT_EQ(m_printer->Device(), u"Alpha"_s);
    EXPECT_EQ(m_printer->SettingsBlock().Bytes(), alpha.left(1000));

    // Alpha current now: Beta's 1000 bytes in a block of 1200.
    TPrinterSetup(*m_printer).LoadSetup(File(u"beta.prt"_s));
    EXPECT_EQ(m_printer->Device(), u"Beta"_s);
    EXPECT_EQ(m_printer->SettingsBlock().Bytes(), beta + QByteArray(200, '\0'));
}

TEST_F(PrinterSetupTest, BrokenFilesRaiseAndChangeNothing) {
    SaveEdited(2, File());
    const QByteArray good = Read(File());
    QByteArray negative = good;
    // All four length bytes set gives a negative value when read as signed.
    negative.replace(1536, 4, QByteArray("\xFF\xFF\xFF\xFF", 4));
    QByteArray beyond = good;
    beyond.replace(1536, 4, QByteArray("\xB1\x04\x00\x00", 4)); // 1201: one byte more than there is

    const QString shortHeader = u"ошибка чтения: файл короче своего заголовка"_s;
    const QString shortBlock = u"ошибка чтения: блок настроек неполный"_s;
    // 1000 and 1538 bytes both end inside the 1540-byte header. 2000 bytes leave only 460 of the
    // 1200 block bytes.
    const struct {
        const char* name;
        QByteArray data;
        QString reason;
    } cases[] = {
        {"empty", QByteArray(), shortHeader},
        {"inside the header", good.left(1000), shortHeader},
        {"header without size", good.left(1538), shortHeader},
        {"block cut short", good.left(2000), shortBlock},
        {"negative size", negative, shortBlock},
        {"size beyond the file", beyond, shortBlock},
        // A good file with a megabyte of zeros after it: refused before anything is read.
        {"above the limit", good + QByteArray(kMaxStoreFileBytes, '\0'),
         u"файл слишком велик (%1), не прочитан"_s.arg(SizeText(good.size() + kMaxStoreFileBytes))},
    };
    for (const auto& [name, data, reason] : cases) {
        SCOPED_TRACE(name);
        // Each pass starts from Alpha with 5 copies, so the checks after the throw can tell that
        // neither the printer nor its block changed.
        m_printer->SetPrinterIndex(0);
        m_printer->SetCopies(5);
        const QByteArray before = m_printer->SettingsBlock().Bytes();
        Write(File(u"broken.prt"_s), data);
        try {
            TPrinterSetup(*m_printer).LoadSetup(File(u"broken.prt"_s));
            ADD_FAILURE() << "no error";
        } catch (const TPrinterSetupError& error) {
            EXPECT_EQ(error.FileName(), File(u"broken.prt"_s));
            EXPECT_EQ(QString::fromUtf8(error.what()),
                      u"Файл настроек принтера «%1»: %2"_s.arg(File(u"broken.prt"_s), reason));
        }
        EXPECT_EQ(m_printer->Device(), u"Alpha"_s);
        EXPECT_EQ(m_printer->SettingsBlock().Bytes(), before);
    }
}

TEST_F(PrinterSetupTest, PrinterNotInstalledRaises) {
    SaveEdited(2, File());
    m_system->RemovePrinter(u"Gamma"_s);
    m_printer->Refresh();
    const QByteArray before = m_printer->SettingsBlock().Bytes();
    // A file naming a printer that is no longer installed throws TPrintError rather than
    // TPrinterSetupError, and the block stays as it was.
    EXPECT_THROW(TPrinterSetup(*m_printer).LoadSetup(File()), TPrintError);
    EXPECT_EQ(m_printer->SettingsBlock().Bytes(), before);
}

TEST_F(PrinterSetupTest, MissingFileChangesNothing) {
    m_printer->SetPrinterIndex(1);
    m_printer->SetCopies(6);
    const QByteArray before = m_printer->SettingsBlock().Bytes();
    // A missing file is not an error: loading returns without throwing and leaves the selected
    // printer and its block as they were.
    EXPECT_NO_THROW(TPrinterSetup(*m_printer).LoadSetup(File(u"none.prt"_s)));
    EXPECT_EQ(m_printer->PrinterIndex(), 1);
    EXPECT_EQ(m_printer->SettingsBlock().Bytes(), before);
}

TEST_F(PrinterSetupTest, UnwritableFileRaises) {
    // The folder does not exist, so the write fails. The error carries the full path, and no file
    // is created.
    const QString fileName = File(u"no-such-folder/printer.prt"_s);
    try {
        TPrinterSetup(*m_printer).SaveSetup(fileName);
        ADD_FAILURE() << "no error";
    } catch (const TPrinterSetupError& error) {
        EXPECT_EQ(error.FileName(), fileName);
    }
    EXPECT_FALSE(QFile::exists(fileName));
}

TEST_F(PrinterSetupTest, SetSettingsBlockPaperSizeAssignsExactly) {
    const qint16 codes[] = {9, 256, qint16(0x8001)};
    for (const qint16 code : codes) {
        SCOPED_TRACE(code);
        m_printer->SetPrinterIndex(0);
        m_printer->SetCopies(2); // DM_COPIES among the flags before
        // Whatever flags were set before, the field mask afterwards is exactly 3 and the
        // orientation 2. The switch to Beta at the end of the pass makes the next pass select
        // Alpha again.
        SetSettingsBlockPaperSize(*m_printer, code);
        const TSettingsBlock& devMode = m_printer->SettingsBlock();
        EXPECT_EQ(devMode.PaperSize(), code);
        EXPECT_EQ(devMode.Orientation(), 2);
        EXPECT_EQ(devMode.Fields(), 3u);
        m_printer->SetPrinterIndex(1);
    }
}

// The format made for a paper is as wide as the paper's longer side: its page is that shape whichever
// way round the driver declares the paper, and the paper is named by its keyword.
TEST_F(PrinterSetupTest, SetSettingsBlockPaperSizeGivesThePageTheFormatsShape) {
    m_system->UpdatePrinter(u"Alpha"_s, [](TFakePrinter& p) {
        // This paper is declared 2032 × 1524 tenths, wider than tall, and has its own keyword
        // "8x6". It is the one case expected to get portrait orientation.
        p.Papers << FakePaper(u"20x15"_s, 257, 2032, 1524, 300, u"8x6"_s);
    });
    struct TShapeCase {
        qint16 Code;
        short Orientation;
        QString Keyword;
    };
    const TShapeCase cases[] = {
        {9, TSettingsBlock::DMORIENT_LANDSCAPE, u"iso_a4_210x297mm"_s},
        {256, TSettingsBlock::DMORIENT_LANDSCAPE, u"na_index-4x6_4x6in_borderless"_s},
        {257, TSettingsBlock::DMORIENT_PORTRAIT, u"8x6"_s}, // declared wider than tall
    };
    for (const TShapeCase& c : cases) {
        SCOPED_TRACE(c.Code);
        m_printer->SetPrinterIndex(0);
        SetSettingsBlockPaperSize(*m_printer, c.Code);
        const TSettingsBlock& devMode = m_printer->SettingsBlock();
        EXPECT_EQ(devMode.PaperSize(), c.Code);
        EXPECT_EQ(devMode.Orientation(), c.Orientation);
        EXPECT_EQ(devMode.Fields(), 3u);
        EXPECT_EQ(devMode.PrivateOption(u"media"_s), c.Keyword);
        // Whichever way each paper is declared, the device caps after the change give a page wider
        // than tall.
        const TDeviceCaps caps = m_printer->DeviceCaps();
        EXPECT_GT(caps.PhysicalWidth, caps.PhysicalHeight);
        m_printer->SetPrinterIndex(1);
    }
}

TEST(SetSettingsBlockPaperSize, NoPrinterNoChange) {
    TPrinter printer(std::make_shared<TFakePrintSystem>());
    SetSettingsBlockPaperSize(printer, 9);
    EXPECT_TRUE(printer.SettingsBlock().IsNull());
}

} // namespace
