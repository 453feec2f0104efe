// Printing one picture of the queue: its settings, the printer in turn, the previews, colour, and one
// page streamed to the printer (or handed to the operator as a test page).
#include "colour/ColourTransform.h"
#include "colour/ICMSettings.h"
#include "common/Path.h"
#include "formats/FormatStore.h"
#include "platform/PictureLoader.h"
#include "platform/Printer.h"
#include "spool/PageGeometry.h"
#include "spool/PageRenderer.h"
#include "spool/PrintJournal.h"
#include "spool/QueueScan.h"
#include "spool/SpoolOperator.h"
#include "spool/Spooler.h"
#include "spool/TTH.h"

#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <optional>
#include <sys/stat.h>
#include <thread>

namespace {
// A picture that cannot be printed for a reason of its own (not the printers', not the system's).
class TPictureFileError : public std::runtime_error {
public:
    explicit TPictureFileError(const QString& reason) : std::runtime_error(reason.toStdString()) {}
};

// Whether the error is one of that kind.
template <class TError> bool IsError(const std::exception_ptr& error) {
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const TError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The printing system did not answer: nothing is wrong with the picture nor with the printer.
bool IsSystemSilence(const std::exception_ptr& error) {
    return IsError<TPrintSystemTimeout>(error);
}

// The copies field of the settings block is 16 bits wide.
constexpr qint32 kMaxCopies = 32767;

// The copies asked for as jobs the queue accepts: as many full jobs as fit, then the rest.
QList<int> CopiesPerJob(int copies, int maxPerJob) {
    if (maxPerJob <= 0 || copies <= maxPerJob)
        return {copies};
    QList<int> parts;
    for (int left = copies; left > 0; left -= maxPerJob)
        parts << std::min(left, maxPerJob);
    return parts;
}

QImage WhiteImage(const QSize& size) {
    QImage image(size, QImage::Format_RGB888);
    image.fill(Qt::white);
    return image;
}

// The page as the test-print window shows it: the whole page, the picture at its print position and
// cut to the printable region, as on paper.
QImage PreviewPage(const QImage& picture, const TPageGeometry& geometry, const TDeviceCaps& caps) {
    QImage page = WhiteImage(QSize(caps.PhysicalWidth, caps.PhysicalHeight));
    const QRect printable = QRect(caps.PhysicalOffsetX, caps.PhysicalOffsetY, caps.HorzRes, caps.VertRes)
                                .intersected(page.rect());
    if (printable.isEmpty())
        return page;
    QImage region(page.scanLine(printable.top()) + printable.left() * 3, printable.width(),
                  printable.height(), page.bytesPerLine(), QImage::Format_RGB888);
    DrawScaled(region, picture, geometry.Rect());
    return page;
}
} // namespace

qint64 TTH::JournalBegin(const QString& formatName, int copies) {
    TPrintJournal* journal = m_owner->Journal();
    if (!journal)
        return 0;
    const TFormatParams format = ReadFormatParams(Path.Formats, formatName);
    TJournalEntry entry;
    entry.Picture = FPicture; // the file as it was opened for printing
    entry.Format = formatName;
    entry.BillName = format.BillName;
    entry.Cost = format.Cost;
    entry.Printer = m_owner->Printer().Device();
    entry.Copies = copies;
    return journal->Begin(entry);
}

void TTH::JournalCancelled(qint64 row) noexcept {
    TPrintJournal* journal = m_owner->Journal();
    if (!journal || row <= 0)
        return;
    // Given up because the system did not answer: whether its job came into being is not known. The row
    // stays "sending" and is settled from the scheduler's record before anything else is printed.
    if (IsSystemSilence(std::current_exception())) {
        m_owner->RecoverJournalAgain();
        return;
    }
    try {
        journal->MarkCancelled(row);
    } catch (const std::exception&) {
        // A row left "sending" does not count as sent either: the picture prints again.
    }
}

void TTH::JournalAborted(qint64 row) noexcept {
    TPrintJournal* journal = m_owner->Journal();
    if (!journal || row <= 0)
        return;
    try {
        journal->MarkAborted(row);
    } catch (const std::exception&) {
        // Left "sending", the row is settled at the next start: the job never went out whole.
    }
}

bool TTH::PrintLater(const std::exception_ptr& error, const QString& job) {
    try {
        std::rethrow_exception(error);
    } catch (const TPrintSystemTimeout& timeout) {
        m_owner->ReportSilence(timeout);
        SyncLog(QStringLiteral("Файл будет напечатан позже: ") + job);
        return true;
    } catch (...) {
        return false;
    }
}

bool TTH::MoveToErrors(const QString& orderName, const QString& fileName) {
    const QString target = Path.Self + QStringLiteral("Errors/") + orderName;
    const QString settings = FSettingsName;
    // Out of the order folder the picture was read from; a file of the same name in Errors/ is replaced.
    bool moved = false;
    try {
        const TFolderHandle errors = TFolderHandle::Make(target);
        moved = FOrderFolder.MoveTo(fileName, errors, fileName, true) &&
                (settings.isEmpty() || FOrderFolder.MoveTo(settings, errors, settings, true));
    } catch (const TFolderError&) {
        // Not moved: told below.
    }
    if (!moved) {
        SyncLog(QStringLiteral("Ошибка переноса файла в папку ошибок: ") + orderName + QLatin1Char('/') +
                fileName);
        return false;
    }
    SyncLog(QStringLiteral("Файл перенесён в папку ошибок: Errors/") + orderName + QLatin1Char('/') +
            fileName);
    m_owner->DropFinishedPicture(orderName, fileName);
    Q_EMIT m_owner->pictureCleared();
    return true;
}

void TTH::PrintPicture(const QString& orderName, const QString& fileName) {
    // Everything of the picture is reached through the order folder it was chosen from.
    const TFolderHandle& orderFolder = FOrderFolder;
    const QString picturePath = Path.ToPrint + orderName + QLatin1Char('/') + fileName;
    const QString job = orderName + QLatin1Char('/') + fileName;
    const TPictureSettings settings = ReadPictureSettings(orderFolder, FSettingsName);
    if (!settings.Printable())
        return; // left untouched; the queue passes over it
    SentRows.clear();
    CopiesSent = 0;
    FPicture = {};

    try {
        // The printer in turn, restored with its saved settings.
        // A format that does not exist is the picture's own fault, not the printers'.
        if (!QFileInfo::exists(FormatIniFile(Path.Formats, settings.Format)))
            throw TPictureFileError(QStringLiteral("формат \"") + settings.Format +
                                    QStringLiteral("\" не найден"));
        // The file read is the file looked at: opened once, never through a link, a regular file.
        TFileHandle file;
        try {
            file = orderFolder.OpenFile(fileName);
        } catch (const TFolderError& error) {
            throw TPictureFileError(QString::fromUtf8(error.what()));
        }
        FPicture = TPictureIdentity::Of(orderName, fileName, file.Stat());
        m_owner->CurrentFormatName = settings.Format;
        // No printer can take it now: it waits in ToPrint for the next pass.
        if (m_owner->InitFPrinter(*this) != TSpooler::TChoice::Chosen || Terminated())
            return;
        // Settings that name a paper the printer no longer has print on no other paper, nor as a test.
        m_owner->Printer().CheckPaper();
        const bool colourOn = FColourEnabled;
        const TMyICM icm = FICM;
        const TRenderingIntents intents = FSettings.Intents;
        const TDeviceCaps caps = m_owner->Printer().DeviceCaps();
        const QSize leftControl = FSettings.LeftPreview;
        const QSize rightControl = FSettings.RightPreview;
        m_owner->ReportStatus(QStringLiteral("ОТПРАВКА НА ПРИНТЕР"));

        // The colour conversion is made ready (profiles opened, transform built) while the picture loads
        // (on this thread, later, when no other thread can be had).
        const bool transformWanted = colourOn && icm.ICCEnabled;
        std::future<std::unique_ptr<TPreparedConversion>> conversion;
        if (transformWanted) {
            const int threads = int(std::max(2u, std::thread::hardware_concurrency()));
            std::optional<TGammas> gammas;
            if (icm.GammaEnabled)
                gammas = TGammas{icm.RedGamma, icm.GreenGamma, icm.BlueGamma};
            conversion =
                std::async(std::launch::async | std::launch::deferred, [icm, intents, threads, gammas] {
                    return PrepareICMTransform(icm, intents, threads, gammas);
                });
        }

        QImage picture;
        try {
            picture = LoadPicture(file.Fd(), picturePath, FSettings.PictureLimits);
        } catch (const TPictureIncomplete& error) {
            // Shorter than its header says: a writer that paused is waited for, a file left so is broken.
            struct stat now {};
            const QDateTime modified = ::fstat(file.Fd(), &now) == 0
                                           ? QDateTime::fromMSecsSinceEpoch(ModifiedMs(now), QTimeZone::utc())
                                           : QDateTime();
            if (modified.isValid() && StillBeingWritten(error, modified, QDateTime::currentDateTimeUtc())) {
                m_owner->LogOnce(picturePath, QStringLiteral("Файл ещё записывается, печать ждёт: ") + job);
                PictureWaits = true;
                return;
            }
            throw TPictureFileError(QString::fromUtf8(error.what()));
        } catch (const TPictureTooLarge& error) {
            m_owner->PassOver(orderName, fileName, FPicture, error.Reason());
            return;
        } catch (const std::exception& error) {
            throw TPictureFileError(QString::fromUtf8(error.what()));
        }
        const TPageGeometry geometry =
            ComputePageGeometry(picture.width(), picture.height(), caps.PhysicalWidth, caps.PhysicalHeight,
                                caps.LogPixelsX, caps.LogPixelsY, FShiftX, FShiftY, FShiftW, FShiftH);

        if (!leftControl.isEmpty()) {
            QImage left = WhiteImage(LeftPreviewSize(picture.width(), picture.height(), leftControl.width(),
                                                     leftControl.height()));
            DrawPreview(left, picture, left.rect());
            Q_EMIT m_owner->leftPreview(left);
        }

        if (colourOn) {
            // With both on, the gamma goes along with the transform (one pass over the picture, on the
            // transform's threads); on its own when the transform was not made.
            bool gammaDone = !icm.GammaEnabled;
            if (transformWanted) {
                try {
                    const bool done = conversion.get()->Apply(picture);
                    if (icm.GammaEnabled)
                        gammaDone = done;
                } catch (...) {
                    SyncLog(QStringLiteral("Ошибка применения профиля: \"") + icm.InputProfileFileName +
                            QStringLiteral("\" в \"") + icm.OutputProfileFileName + QStringLiteral("\""));
                }
            }
            if (!gammaDone) {
                try {
                    ApplyGamma(picture, icm.RedGamma, icm.GreenGamma, icm.BlueGamma);
                } catch (...) {
                    SyncLog(QStringLiteral("Ошибка применения гаммы"));
                }
            }
        }

        // The job is opened with the scheduler while the right preview is drawn.
        std::future<std::unique_ptr<IPrintJob>> opening;
        QList<int> parts;      // the copies of each job
        qint64 journalRow = 0; // the journal's row of the job going out
        if (!flTestPrint) {
            qint32 copies = settings.Copies;
            if (copies > kMaxCopies) {
                SyncLog(QStringLiteral("Количество копий ограничено до %1: ").arg(kMaxCopies) + job);
                copies = kMaxCopies;
            }
            TPrinter& printer = m_owner->Printer();
            parts = CopiesPerJob(copies, printer.CurrentDriver() ? printer.CurrentDriver()->MaxCopies() : 0);
            if (parts.size() > 1) {
                QStringList counts;
                for (const int part : std::as_const(parts))
                    counts << QString::number(part);
                SyncLog(QStringLiteral("Копий больше, чем принимает принтер: ") + job +
                        QStringLiteral(" - ") + QString::number(parts.size()) + QStringLiteral(" задания (") +
                        counts.join(QStringLiteral(" + ")) + QStringLiteral(")"));
            }
            printer.Title = job;
            printer.SetCopies(parts.first());
            // The journal's row is written before the page goes out.
            journalRow = JournalBegin(settings.Format, parts.first());
            opening = std::async(std::launch::async | std::launch::deferred,
                                 [&printer] { return printer.BeginDoc(); });
        }
        try {
            if (!rightControl.isEmpty()) {
                const TRightPreview right =
                    RightPreview(geometry, rightControl.width(), rightControl.height());
                QImage rightImage = WhiteImage(right.Bitmap);
                DrawPreview(rightImage, picture, right.Draw);
                Q_EMIT m_owner->rightPreview(rightImage);
            }
        } catch (...) {
            JournalCancelled(journalRow);
            // A job already opened for this page is given up (one not begun yet is never begun).
            if (opening.valid() &&
                opening.wait_for(std::chrono::seconds(0)) != std::future_status::deferred) {
                try {
                    if (std::unique_ptr<IPrintJob> opened = opening.get())
                        opened->Cancel();
                } catch (...) {
                    // It did not open: nothing to give up.
                }
            }
            throw;
        }

        if (!flTestPrint) {
            std::unique_ptr<IPrintJob> printJob;
            try {
                printJob = opening.get();
            } catch (...) {
                JournalCancelled(journalRow);
                throw;
            }
            // Entries of the printer's saved settings that the queue does not offer stay out of the job.
            if (const QStringList dropped = m_owner->Printer().TakeDroppedOptions(); !dropped.isEmpty())
                SyncLog(QStringLiteral("Параметры настроек принтера не переданы в задание: ") +
                        dropped.join(QStringLiteral(", ")) + QStringLiteral(" - ") + job);
            for (qsizetype part = 0; part < parts.size(); ++part) {
                int partJob = part == 0 ? printJob->JobId() : 0; // this part's job, once it exists
                try {
                    if (part > 0) {
                        journalRow = JournalBegin(settings.Format, parts.at(part));
                        m_owner->Printer().SetCopies(parts.at(part));
                        printJob = m_owner->Printer().BeginDoc();
                        partJob = printJob->JobId();
                    }
                    if (TPrintJournal* journal = m_owner->Journal(); journal && journalRow > 0)
                        journal->SetJob(journalRow, printJob->JobId(), printJob->JobUuid());
                    try {
                        RenderPage(picture, geometry.Rect(), caps, printJob->Page());
                        printJob->Finish();
                    } catch (...) {
                        printJob->Cancel(); // the queue must be free for the next picture
                        throw;
                    }
                } catch (...) {
                    // What the scheduler made of the job decides, not the answer that failed: a release
                    // whose answer was lost (the scheduler stopping) printed the page.
                    const TJobRecord record = partJob > 0 ? m_owner->JobRecord(partJob) : TJobRecord{};
                    if (record.Status == TJobStatus::Unreachable) {
                        // Whether it went out is not known: its row stays "sending" and is settled from
                        // the scheduler's record before anything else is printed.
                        m_owner->RecoverJournalAgain();
                        throw;
                    }
                    if (record.Released()) {
                        SyncLog(
                            QStringLiteral("Задание %1 ушло в печать, несмотря на ошибку: ").arg(partJob) +
                            job);
                        SyncLog(QStringLiteral("Причина: ") + ErrorReason(std::current_exception()));
                    } else if (SentRows.isEmpty()) {
                        JournalCancelled(journalRow);
                        throw;
                    } else {
                        // Earlier jobs of the picture went out: it leaves the order with them and comes
                        // back for the copies of this one (its row "aborted") once they completed.
                        JournalAborted(journalRow);
                        if (journalRow > 0)
                            SentRows << journalRow;
                        FinishPicture();
                        throw;
                    }
                }
                // Committed before the picture is deleted: a sent picture never prints again.
                if (TPrintJournal* journal = m_owner->Journal(); journal && journalRow > 0) {
                    journal->MarkSent(journalRow, partJob);
                    SentRows << journalRow;
                }
                CopiesSent += parts.at(part);
                SyncLog(QStringLiteral("Отправлено: %1 > %2, копий %3, задание %4")
                            .arg(job, m_owner->Printer().Device())
                            .arg(parts.at(part))
                            .arg(partJob));
            }
        } else {
            ISpoolOperator* op = m_owner->Operator();
            if (!op)
                throw std::runtime_error("no one to show the test page to");
            op->ShowTestPage(orderName, fileName, PreviewPage(picture, geometry, caps));
            CopiesSent = std::min(settings.Copies, kMaxCopies);
        }
        FinishPicture();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (PrintLater(error, job)) {
            Q_EMIT m_owner->pictureFailed(orderName, fileName);
            return; // it waits in ToPrint; the queue goes on
        }
        SyncLog(QStringLiteral("Ошибка печати отправки в печать: ") + job);
        SyncLog(QStringLiteral("Причина: ") + ErrorReason(error));
        Q_EMIT m_owner->pictureFailed(orderName, fileName);
        if (IsError<TPictureFileError>(error) && m_owner->Settings().ContinueOnFileError &&
            MoveToErrors(orderName, fileName))
            return; // the queue goes on
        SyncStopSpool();
    }
}
