#pragma once

#include "core/colour/PictureProfiles.h"
#include "core/engine/PictureInHand.h"
#include "core/engine/StepTimes.h"
#include "core/pictures/PixelConversion.h"

#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <exception>
#include <memory>

class IEngineHost;
class IEngineOperator;
class TJobFollowUp;
class TOrderQueue;
class TPictureCleanUp;
class TPrintJournal;
class TPrinterTurn;

// The print step: one picture of the queue, from its settings file to the page. Its printer comes from
// the printer turn; the picture is read (waiting for a writer that paused) no larger than the page needs
// and turned upright by its EXIF orientation, converted to the printer's colour (its own embedded
// profile honoured, PictureProfiles.h), drawn in the previews and rendered as one page streamed to the
// printer, each job written to the journal before its page goes out, or handed to the operator as a
// test page. The clean-up takes the picture from there.
class TPrintStep : public QObject {
    Q_OBJECT

public:
    // How a picture's step ended.
    enum class TOutcome {
        Done, // printed, shown, failed or left for later: the next picture may follow at once
        Waits // still being written: the next pass comes after the idle pause
    };

    TPrintStep(IEngineHost& host, TPrinterTurn& turn, TOrderQueue& queue, TPictureCleanUp& cleanUp,
               TJobFollowUp& followUp, TStepTimes& times);

    void SetJournal(TPrintJournal* journal) { m_journal = journal; }
    // Who shows test pages; must outlive the worker.
    void SetOperator(IEngineOperator* op) { m_operator = op; }
    IEngineOperator* Operator() const { return m_operator; }

    // Prints the picture (or shows it, in test mode). An error is logged and stops the spooler, or moves
    // a picture broken in itself to Errors/ when the settings say so; a silent printing system leaves
    // the picture for later. A journal another program holds (TJournalBusy) is thrown on to the engine:
    // the picture waits.
    TOutcome Print(TPictureInHand& picture);

Q_SIGNALS:
    // The picture in hand, once its printer is ready.
    void pictureInHand(const QString& orderName, const QString& fileName);
    // The picture scaled to the left preview, and the page as it will be printed, scaled to the right.
    void leftPreview(const QImage& image);
    void rightPreview(const QImage& image);
    // The print step failed for that picture (logged; the picture stays in ToPrint).
    void pictureFailed(const QString& orderName, const QString& fileName);

private:
    // The journal's row of a job of the picture about to go out (0 without a journal), and of one that
    // did not.
    qint64 JournalBegin(const TPictureInHand& picture, const QString& formatName, int copies);
    void JournalCancelled(qint64 row) noexcept;
    // The row of a job that failed after earlier jobs of its picture went out: "aborted", so the
    // picture comes back for its copies.
    void JournalAborted(qint64 row) noexcept;
    // Leaves the picture for a later pass when the printing system did not answer; false for any other
    // error.
    bool PrintLater(const std::exception_ptr& error, const QString& job);
    // Converts a picture whose own profile is not sRGB to sRGB, and tells so once for each profile of an
    // order; a conversion that fails is logged and leaves the picture as it is.
    void ConvertToSrgb(QImage& image, const QByteArray& profile, const TEmbeddedProfile& examined,
                       int threads, const TPictureInHand& picture);
    // The conversion to sRGB of a picture's own profile, for the decoder to do while it decodes
    // (PixelConversion.h); `kept` holds it for as long as the decoding runs. None when the profile is
    // sRGB already or not usable, or the conversion cannot be had (ConvertToSrgb then tells why).
    TPixelConversion SrgbWhileDecoding(const QByteArray& profile, int threads,
                                       std::shared_ptr<const TPreparedConversion>& kept);
    // Tells once for each profile of an order that the picture was converted to sRGB.
    void TellConvertedToSrgb(const QByteArray& profile, const TEmbeddedProfile& examined,
                             const TPictureInHand& picture);

    IEngineHost& m_host;
    TPrinterTurn& m_turn;
    TOrderQueue& m_queue;
    TPictureCleanUp& m_cleanUp;
    TJobFollowUp& m_followUp;
    TStepTimes& m_times;
    TPrintJournal* m_journal = nullptr;
    IEngineOperator* m_operator = nullptr;
    // The profiles pictures bring, with their conversions; the order whose profiles were told, and which.
    TPictureProfiles m_profiles;
    QString m_profilesToldOrder;
    QSet<QByteArray> m_profilesTold;
};
