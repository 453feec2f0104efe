// Printing one picture of the queue: its settings, the printer in turn, the previews, colour, and one
// page streamed to the printer (or handed to the operator as a test page).
#include "core/engine/PrintStep.h"

#include "core/colour/ColourSettings.h"
#include "core/colour/ColourTransform.h"
#include "core/colour/PictureProfiles.h"
#include "core/engine/EngineHost.h"
#include "core/engine/EngineOperator.h"
#include "core/engine/ErrorReason.h"
#include "core/engine/JobFollowUp.h"
#include "core/engine/OrderQueue.h"
#include "core/engine/PictureCleanUp.h"
#include "core/engine/PrinterTurn.h"
#include "core/engine/QueueScan.h"
#include "core/formats/FormatStore.h"
#include "core/journal/PrintJournal.h"
#include "core/pictures/PictureLoader.h"
#include "core/printing/Printer.h"
#include "core/render/PageGeometry.h"
#include "core/render/PageRenderer.h"
#include "core/system/Path.h"

#include <QFile>
#include <QFileInfo>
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

// The size the picture must have (as it stands) to cover the page's area without being enlarged.
QSize NeededPictureSize(const TDeviceCaps& caps, const TPageCorrections& corrections) {
    const TPageGeometry area =
        ComputePageGeometry(1, 1, caps.PhysicalWidth, caps.PhysicalHeight, caps.LogPixelsX, caps.LogPixelsY,
                            corrections.ShiftX, corrections.ShiftY, corrections.ShiftW, corrections.ShiftH);
    return area.AreaW > 0 && area.AreaH > 0 ? QSize(area.AreaW, area.AreaH) : QSize();
}

// A picture's profile as the log names it.
QString ProfileName(const TEmbeddedProfile& profile) {
    return profile.Description.isEmpty() ? QStringLiteral("без описания") : profile.Description;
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

TPrintStep::TPrintStep(IEngineHost& host, TPrinterTurn& turn, TOrderQueue& queue, TPictureCleanUp& cleanUp,
                       TJobFollowUp& followUp, TStepTimes& times)
    : m_host(host), m_turn(turn), m_queue(queue), m_cleanUp(cleanUp), m_followUp(followUp), m_times(times) {}

qint64 TPrintStep::JournalBegin(const TPictureInHand& picture, const QString& formatName, int copies) {
    if (!m_journal)
        return 0;
    const TStepTimer timer(&m_times, TWorkStep::Journal);
    const TFormatParams format = ReadFormatParams(Path.Formats, formatName);
    TJournalEntry entry;
    entry.Picture = picture.Identity; // the file as it was opened for printing
    entry.Format = formatName;
    entry.BillName = format.BillName;
    entry.Cost = format.Cost;
    entry.Printer = m_turn.Printer().Device();
    entry.Copies = copies;
    return m_journal->Begin(entry);
}

void TPrintStep::JournalCancelled(qint64 row) noexcept {
    if (!m_journal || row <= 0)
        return;
    // Given up because the system did not answer: whether its job came into being is not known. The row
    // stays "sending" and is settled from the scheduler's record before anything else is printed.
    if (IsSystemSilence(std::current_exception())) {
        m_followUp.RecoverJournalAgain();
        return;
    }
    try {
        m_journal->MarkCancelled(row);
    } catch (const std::exception&) {
        // A row left "sending" does not count as sent either: the picture prints again.
    }
}

void TPrintStep::JournalAborted(qint64 row) noexcept {
    if (!m_journal || row <= 0)
        return;
    try {
        m_journal->MarkAborted(row);
    } catch (const std::exception&) {
        // Left "sending", the row is settled at the next start: the job never went out whole.
    }
}

bool TPrintStep::PrintLater(const std::exception_ptr& error, const QString& job) {
    try {
        std::rethrow_exception(error);
    } catch (const TPrintSystemTimeout& timeout) {
        m_turn.ReportSilence(timeout);
        m_host.Log(QStringLiteral("Файл будет напечатан позже: ") + job);
        return true;
    } catch (...) {
        return false;
    }
}

void TPrintStep::ConvertToSrgb(QImage& image, const QByteArray& profile, const TEmbeddedProfile& examined,
                               int threads, const TPictureInHand& picture) {
    try {
        const std::shared_ptr<const TPreparedConversion> conversion = m_profiles.ToSrgb(profile, threads);
        if (!conversion || !conversion->Apply(image))
            return;
    } catch (const std::exception& error) {
        m_host.Log(QStringLiteral("Ошибка преобразования профиля снимка в sRGB: ") + picture.Job());
        m_host.Log(QStringLiteral("Причина: ") + QString::fromUtf8(error.what()));
        return;
    }
    TellConvertedToSrgb(profile, examined, picture);
}

TPixelConversion TPrintStep::SrgbWhileDecoding(const QByteArray& profile, int threads,
                                               std::shared_ptr<const TPreparedConversion>& kept) {
    if (profile.isEmpty())
        return {};
    try {
        const TEmbeddedProfile examined = m_profiles.Examine(profile);
        if (!examined.Usable || examined.Srgb)
            return {};
        kept = m_profiles.ToSrgb(profile, threads);
    } catch (const std::exception&) {
        // Converted after the decoding instead, which tells why it fails.
        kept.reset();
    }
    if (!kept || !kept->Ready())
        return {};
    return [conversion = kept.get()](QRgb* pixels, qsizetype count) {
        conversion->ConvertPixels(pixels, count);
    };
}

void TPrintStep::TellConvertedToSrgb(const QByteArray& profile, const TEmbeddedProfile& examined,
                                     const TPictureInHand& picture) {
    // Told once for each profile of an order.
    if (m_profilesToldOrder != picture.Order) {
        m_profilesToldOrder = picture.Order;
        m_profilesTold.clear();
    }
    const QByteArray hash = ProfileHash(profile);
    if (m_profilesTold.contains(hash))
        return;
    m_profilesTold.insert(hash);
    m_host.Log(QStringLiteral("Профиль снимка ") + ProfileName(examined) +
               QStringLiteral(" преобразован в sRGB: ") + picture.Job());
}

TPrintStep::TOutcome TPrintStep::Print(TPictureInHand& picture) {
    const QString& orderName = picture.Order;
    const QString& fileName = picture.File;
    // Everything of the picture is reached through the order folder it was chosen from.
    const TFolderHandle& orderFolder = picture.OrderFolder;
    const QString picturePath = Path.ToPrint + orderName + QLatin1Char('/') + fileName;
    const QString job = orderName + QLatin1Char('/') + fileName;
    const TPictureSettings settings = ReadPictureSettings(orderFolder, picture.SettingsName);
    if (!settings.Printable())
        return TOutcome::Done; // left untouched; the queue passes over it
    TSentJobs sent;
    picture.Identity = {};

    try {
        // The printer in turn, restored with its saved settings.
        // A format that does not exist is the picture's own fault, not the printers'.
        if (!QFileInfo::exists(FormatIniFile(Path.Formats, settings.Format)))
            throw TPictureFileError(QStringLiteral("формат «") + settings.Format +
                                    QStringLiteral("» не найден"));
        // The file read is the file looked at: opened once, never through a link, a regular file.
        TFileHandle file;
        try {
            file = orderFolder.OpenFile(fileName);
        } catch (const TFolderError& error) {
            throw TPictureFileError(QString::fromUtf8(error.what()));
        }
        picture.Identity = TPictureIdentity::Of(orderName, fileName, file.Stat());
        // No printer can take it now: it waits in ToPrint for the next pass.
        TStepTimer choosing(&m_times, TWorkStep::Printer);
        const TPrinterTurn::TChoice choice = m_turn.ChoosePrinter(settings.Format, picture, settings.Copies);
        choosing.Stop();
        if (choice == TPrinterTurn::TChoice::Chosen)
            Q_EMIT pictureInHand(orderName, fileName);
        if (choice != TPrinterTurn::TChoice::Chosen || m_host.Terminating())
            return TOutcome::Done;
        // Settings that name a paper the printer no longer has print on no other paper, nor as a test.
        TPrinter& printer = m_turn.Printer();
        printer.CheckPaper();
        const bool colourOn = picture.ColourEnabled;
        const TColourSettings icm = picture.Colour;
        const TRenderingIntents intents = picture.Settings.Intents;
        const TDeviceCaps caps = printer.DeviceCaps();
        const QSize leftControl = picture.Settings.LeftPreview;
        const QSize rightControl = picture.Settings.RightPreview;
        m_host.ReportStatus(QStringLiteral("ОТПРАВКА НА ПРИНТЕР"));

        // The colour conversion is made ready (profiles opened, transform built) while the picture loads
        // (on this thread, later, when no other thread can be had).
        const bool transformWanted = colourOn && icm.ICCEnabled;
        const int threads = int(std::max(2u, std::thread::hardware_concurrency()));
        std::optional<TGammas> gammas;
        if (icm.GammaEnabled)
            gammas = TGammas{icm.RedGamma, icm.GreenGamma, icm.BlueGamma};
        std::future<std::unique_ptr<TPreparedConversion>> conversion;
        if (transformWanted)
            conversion =
                std::async(std::launch::async | std::launch::deferred, [icm, intents, threads, gammas] {
                    return PrepareICMTransform(icm, intents, threads, gammas);
                });

        QImage image;
        QByteArray ownProfile;  // the profile embedded in the picture
        bool converted = false; // to sRGB from it while it was decoded
        TStepTimer loading(&m_times, TWorkStep::Load);
        try {
            // Decoded no larger than the page needs (a JPEG picture shrinks while it is decoded), and
            // turned to stand as it was shot before the page is laid out. Without the printer's
            // transform, a JPEG picture of another colour space becomes sRGB while it is decoded, a band
            // at a time on a second thread.
            std::shared_ptr<const TPreparedConversion> toSrgb;
            TPixelConversionChoice chooseConversion;
            if (!transformWanted)
                chooseConversion = [this, threads, &toSrgb](const QByteArray& profile) {
                    return SrgbWhileDecoding(profile, threads, toSrgb);
                };
            TDecodedPicture decoded =
                DecodeUpright(file.Fd(), picturePath, picture.Settings.PictureLimits,
                              NeededPictureSize(caps, picture.Corrections), chooseConversion);
            image = std::move(decoded.Image);
            ownProfile = std::move(decoded.IccProfile);
            converted = decoded.Converted;
        } catch (const TPictureIncomplete& error) {
            // Shorter than its header says: a writer that paused is waited for (by what the server saw of
            // the file, never by its time), a file left so is broken.
            if (m_queue.StillBeingWritten(orderName, fileName, orderFolder)) {
                m_host.LogOnce(picturePath, QStringLiteral("Файл ещё записывается, печать ждёт: ") + job);
                return TOutcome::Waits;
            }
            throw TPictureFileError(QString::fromUtf8(error.what()));
        } catch (const TPictureTooLarge& error) {
            m_queue.PassOver(orderName, fileName, picture.Identity, error.Reason());
            return TOutcome::Done;
        } catch (const std::exception& error) {
            throw TPictureFileError(QString::fromUtf8(error.what()));
        }
        // Without the printer's transform a picture of another colour space is printed as sRGB.
        const TEmbeddedProfile own =
            ownProfile.isEmpty() ? TEmbeddedProfile() : m_profiles.Examine(ownProfile);
        if (converted)
            TellConvertedToSrgb(ownProfile, own, picture);
        else if (!transformWanted && own.Usable && !own.Srgb)
            ConvertToSrgb(image, ownProfile, own, threads, picture);
        loading.Stop();
        const TPageGeometry geometry = ComputePageGeometry(
            image.width(), image.height(), caps.PhysicalWidth, caps.PhysicalHeight, caps.LogPixelsX,
            caps.LogPixelsY, picture.Corrections.ShiftX, picture.Corrections.ShiftY,
            picture.Corrections.ShiftW, picture.Corrections.ShiftH);

        TStepTimer previewing(&m_times, TWorkStep::Previews);
        if (!leftControl.isEmpty()) {
            QImage left = WhiteImage(
                LeftPreviewSize(image.width(), image.height(), leftControl.width(), leftControl.height()));
            DrawPreview(left, image, left.rect());
            Q_EMIT leftPreview(left);
        }

        previewing.Stop();
        TStepTimer colouring(&m_times, TWorkStep::Colour);
        if (colourOn) {
            // With both on, the gamma goes along with the transform (one pass over the picture, on the
            // transform's threads); on its own when the transform was not made.
            bool gammaDone = !icm.GammaEnabled;
            if (transformWanted) {
                // The picture's own profile, when it has one, stands for the record's input profile.
                const QString input = own.Usable ? ProfileName(own) : icm.InputProfileFileName;
                try {
                    const bool done =
                        own.Usable
                            ? m_profiles.WithRecord(ownProfile, icm, intents, threads, gammas)->Apply(image)
                            : conversion.get()->Apply(image);
                    if (icm.GammaEnabled)
                        gammaDone = done;
                } catch (...) {
                    m_host.Log(QStringLiteral("Ошибка применения профиля: «") + input +
                               QStringLiteral("» в «") + icm.OutputProfileFileName + QStringLiteral("»"));
                }
            }
            if (!gammaDone) {
                try {
                    ApplyGamma(image, icm.RedGamma, icm.GreenGamma, icm.BlueGamma);
                } catch (...) {
                    m_host.Log(QStringLiteral("Ошибка применения гаммы"));
                }
            }
        }

        colouring.Stop();
        // The job is opened with the scheduler while the right preview is drawn.
        std::future<std::unique_ptr<IPrintJob>> opening;
        QList<int> parts;      // the copies of each job
        qint64 journalRow = 0; // the journal's row of the job going out
        if (!picture.TestMode) {
            qint32 copies = settings.Copies;
            if (copies > kMaxCopies) {
                m_host.Log(QStringLiteral("Количество копий ограничено до %1: ").arg(kMaxCopies) + job);
                copies = kMaxCopies;
            }
            parts = CopiesPerJob(copies, printer.CurrentDriver() ? printer.CurrentDriver()->MaxCopies() : 0);
            if (parts.size() > 1) {
                QStringList counts;
                for (const int part : std::as_const(parts))
                    counts << QString::number(part);
                m_host.Log(QStringLiteral("Копий больше, чем принимает принтер: ") + job +
                           QStringLiteral(" - ") + QString::number(parts.size()) +
                           QStringLiteral(" задания (") + counts.join(QStringLiteral(" + ")) +
                           QStringLiteral(")"));
            }
            printer.Title = job;
            printer.SetCopies(parts.first());
            // The journal's row is written before the page goes out.
            journalRow = JournalBegin(picture, settings.Format, parts.first());
            opening = std::async(std::launch::async | std::launch::deferred,
                                 [&printer] { return printer.BeginDoc(); });
        }
        try {
            const TStepTimer timer(&m_times, TWorkStep::Previews);
            if (!rightControl.isEmpty()) {
                const TRightPreview right =
                    RightPreview(geometry, rightControl.width(), rightControl.height());
                QImage rightImage = WhiteImage(right.Bitmap);
                DrawPreview(rightImage, image, right.Draw);
                Q_EMIT rightPreview(rightImage);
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

        if (!picture.TestMode) {
            std::unique_ptr<IPrintJob> printJob;
            try {
                const TStepTimer timer(&m_times, TWorkStep::OpenJob);
                printJob = opening.get();
            } catch (...) {
                JournalCancelled(journalRow);
                throw;
            }
            // Entries of the printer's saved settings that the queue does not offer stay out of the job.
            if (const QStringList dropped = printer.TakeDroppedOptions(); !dropped.isEmpty())
                m_host.Log(QStringLiteral("Параметры настроек принтера не переданы в задание: ") +
                           dropped.join(QStringLiteral(", ")) + QStringLiteral(" - ") + job);
            for (qsizetype part = 0; part < parts.size(); ++part) {
                int partJob = part == 0 ? printJob->JobId() : 0; // this part's job, once it exists
                try {
                    if (part > 0) {
                        journalRow = JournalBegin(picture, settings.Format, parts.at(part));
                        printer.SetCopies(parts.at(part));
                        printJob = printer.BeginDoc();
                        partJob = printJob->JobId();
                    }
                    if (m_journal && journalRow > 0) {
                        const TStepTimer timer(&m_times, TWorkStep::Journal);
                        m_journal->SetJob(journalRow, printJob->JobId(), printJob->JobUuid());
                    }
                    try {
                        const TStepTimer timer(&m_times, TWorkStep::Page);
                        RenderPage(image, geometry.Rect(), caps, printJob->Page());
                        printJob->Finish();
                    } catch (...) {
                        printJob->Cancel(); // the queue must be free for the next picture
                        throw;
                    }
                } catch (...) {
                    // What the scheduler made of the job decides, not the answer that failed: a release
                    // whose answer was lost (the scheduler stopping) printed the page.
                    const TJobRecord record = partJob > 0 ? m_followUp.JobRecord(partJob) : TJobRecord{};
                    if (record.Status == TJobStatus::Unreachable) {
                        // Whether it went out is not known: its row stays "sending" and is settled from
                        // the scheduler's record before anything else is printed. The scheduler went
                        // away under the job (a restart): the picture waits for it, as for a silent one.
                        m_followUp.RecoverJournalAgain();
                        if (IsSystemSilence(std::current_exception()))
                            throw;
                        throw TPrintSystemUnavailable(
                            QStringLiteral("Get-Job-Attributes задания %1").arg(partJob),
                            ErrorReason(std::current_exception()));
                    }
                    if (record.Released()) {
                        m_host.Log(
                            QStringLiteral("Задание %1 ушло в печать, несмотря на ошибку: ").arg(partJob) +
                            job);
                        m_host.Log(QStringLiteral("Причина: ") + ErrorReason(std::current_exception()));
                    } else if (sent.Rows.isEmpty()) {
                        JournalCancelled(journalRow);
                        throw;
                    } else {
                        // Earlier jobs of the picture went out: it leaves the order with them and comes
                        // back for the copies of this one (its row "aborted") once they completed.
                        JournalAborted(journalRow);
                        if (journalRow > 0)
                            sent.Rows << journalRow;
                        m_cleanUp.Finish(picture, sent);
                        throw;
                    }
                }
                // Committed before the picture is deleted: a sent picture never prints again.
                if (m_journal && journalRow > 0) {
                    const TStepTimer timer(&m_times, TWorkStep::Journal);
                    try {
                        m_journal->MarkSent(journalRow, partJob);
                    } catch (...) {
                        // The page went out but its row still says "sending": it is settled from the
                        // scheduler's record before anything else is chosen, so the picture, still in
                        // its order, is not printed again.
                        m_followUp.RecoverJournalAgain();
                        throw;
                    }
                    sent.Rows << journalRow;
                }
                try {
                    m_turn.Media().Use(printer.Device(), parts.at(part));
                } catch (const std::exception& error) {
                    // The job went out: a count that cannot be kept is told, the picture is done.
                    m_host.Log(QStringLiteral("Журнал печати: ") + QString::fromUtf8(error.what()));
                }
                sent.Copies += parts.at(part);
                m_host.Log(QStringLiteral("Отправлено: %1 > %2, копий %3, задание %4")
                               .arg(job, printer.Device())
                               .arg(parts.at(part))
                               .arg(partJob));
            }
        } else {
            if (!m_operator)
                throw std::runtime_error("в режиме «Без печати» страницу некому показать");
            m_operator->ShowTestPage(orderName, fileName, PreviewPage(image, geometry, caps));
            // Stopped by the operator at this page: the picture stays in its order.
            if (!m_host.SpoolRunning()) {
                m_cleanUp.Leave();
                return TOutcome::Done;
            }
            const TStepTimer timer(&m_times, TWorkStep::CleanUp);
            m_cleanUp.FinishTest(picture, settings.Format, std::min(settings.Copies, kMaxCopies));
            return TOutcome::Done;
        }
        const TStepTimer timer(&m_times, TWorkStep::CleanUp);
        m_cleanUp.Finish(picture, sent);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (IsError<TJournalBusy>(error)) {
            // Another program holds the journal: the picture waits in its order, and what this step left
            // "sending" is settled before anything else is chosen. The engine tells the wait once.
            m_followUp.RecoverJournalAgain();
            throw;
        }
        if (PrintLater(error, job)) {
            Q_EMIT pictureFailed(orderName, fileName);
            return TOutcome::Done; // it waits in ToPrint; the queue goes on
        }
        m_host.Log(QStringLiteral("Ошибка отправки в печать: ") + job);
        m_host.Log(QStringLiteral("Причина: ") + ErrorReason(error));
        Q_EMIT pictureFailed(orderName, fileName);
        if (IsError<TPictureFileError>(error) && m_host.Settings().ContinueOnFileError &&
            m_cleanUp.MoveToErrors(picture, ErrorReason(error)))
            return TOutcome::Done; // the queue goes on
        m_host.StopSpool();
    }
    return TOutcome::Done;
}
