#pragma once

#include "core/colour/ColourSettings.h"
#include "core/colour/RenderingIntents.h"
#include "core/colour/SamplePicture.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <cstdint>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class TDecimalSpinBox;
class TImageView;

// Every file box of the colour dialog goes through here, so that widget tests can answer them.
namespace ICMFileBoxSeam {
enum class TKind { Open, Save };
struct TShownBox {
    TKind kind;
    QString title;
    QString filter;
};

// The next box answers with this path instead of waiting for a person (first queued, first used); an
// empty path answers as Cancel does.
void QueueAnswer(const QString& path);
// Unattended: a box without a queued answer does not wait; it is cancelled.
void SetUnattended(bool unattended);
// Every box shown since the last Reset, oldest first.
const QList<TShownBox>& Shown();
void Reset();
} // namespace ICMFileBoxSeam

// Fills the profile box with the installed RGB profiles whose class passes `mask`: item k is the
// description of the profile whose full path is the item's data (Qt::UserRole).
void FillProfileList(QComboBox* box, std::uint32_t mask);

// The colour settings dialog "Управление цветом": ICC transform, profiles, intent, black point
// compensation and gamma of one printer, with a live before-and-after preview and presets. The sample's
// colours follow the print's rules (PictureProfiles.h): its own embedded profile is the transform's input
// profile while the transform is on; with it off a sample whose profile is not sRGB shows converted to
// sRGB.
//
// It has no result of its own: OK disables itself and closes, Cancel and the close box just close. The
// caller creates it with the sample picture's path, sets lbPreviewFileName to that path, runs ICMToForm
// with the current settings and Preview, shows it modally, and takes a disabled OK button as acceptance
// (then lbPreviewFileName's text is the new sample path and FormToICM gives the settings).
class TColourDialog : public QDialog {
    Q_OBJECT
public:
    // `intents` is the engine's list from start-up; `previewFileName` the sample picture to load.
    TColourDialog(const TRenderingIntents& intents, const QString& previewFileName,
                  QWidget* parent = nullptr);

    void ICMToForm(TColourSettings ICM);
    void FormToICM(TColourSettings& ICM) const;
    // The file behind the profile box: the path of the selected item, or the box's text when no item is
    // selected or the text no longer is the selected item's.
    QString SelectedFile(const QComboBox* Combo) const;
    std::uint32_t ComputeFlags() const;
    void Preview();
    void OpenICMPreset(const QString& FN);
    void SaveICMPreset(const QString& FN) const;

    // True once OK was pressed.
    bool Confirmed() const;

    // Preview group.
    QLabel* sLabel1 = nullptr;
    QLabel* sLabel2 = nullptr;
    TImageView* imSRC = nullptr;
    TImageView* imDST = nullptr;
    QLabel* lbPreviewFileName = nullptr;
    QPushButton* btOpenSRCImage = nullptr;
    // Profiles group.
    QCheckBox* cbICCEnabled = nullptr;
    QCheckBox* cbInputProfileEnabled = nullptr;
    QComboBox* cbInputProfile = nullptr;
    QPushButton* btOpenInputProfile = nullptr;
    QCheckBox* cbOutputProfileEnabled = nullptr;
    QComboBox* cbOutputProfile = nullptr;
    QPushButton* btOpenOutputProfile = nullptr;
    QLabel* sLabel11 = nullptr;
    QComboBox* cbMethod = nullptr;
    QCheckBox* cbBlackCompensation = nullptr;
    // Gamma group.
    QCheckBox* cbGammaEnabled = nullptr;
    TDecimalSpinBox* seRedGamma = nullptr;
    TDecimalSpinBox* seGreenGamma = nullptr;
    TDecimalSpinBox* seBlueGamma = nullptr;
    QCheckBox* cbLockGamma = nullptr;
    // Bottom row.
    QPushButton* btOpenICMPresset = nullptr;
    QPushButton* btSaveICMPresset = nullptr;
    QPushButton* btCancel = nullptr;
    QPushButton* btOK = nullptr;

    void cbInputProfileEnabledClick();
    void cbOutputProfileEnabledClick();
    void seRedGammaChange();
    void cbLockGammaClick();
    void btOpenInputProfileClick();
    void btOpenOutputProfileClick();
    void btOpenSRCImageClick();
    void btOpenICMPressetClick();
    void btSaveICMPressetClick();
    void btOKClick();
    void btCancelClick();

private:
    void BuildControls();
    void ConnectHandlers();
    void BrowseProfile(QComboBox* box);
    // Loads the sample from the file; a file that does not exist keeps the sample shown.
    void LoadSample(const QString& fileName);

    TRenderingIntents m_intents;
    // The sample as read: its own values and profile, for the transform that starts from them.
    TSamplePicture m_sample;
    bool m_icmLoading = false;
    // The Method of the record last shown when it lay outside the intent list (no item selected then).
    qint32 m_unlistedMethod = 0;
};
