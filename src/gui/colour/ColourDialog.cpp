/*
 * Builds and runs the colour management dialog. The constructor lays out the controls, fills the
 * profile and intent lists and loads the sample picture, and only then wires each control to its
 * handler through Guarded, so none of that setup runs a handler. ICMToForm and FormToICM move a
 * settings record into and out of the controls, and m_icmLoading keeps Preview quiet while the
 * record is written. Preview rebuilds the result from the sample each time, with a fresh Little
 * CMS context, profiles and transform, and then applies gamma. Every file box goes through
 * AskFileName, which shares its queued answers and its record of shown boxes with ICMFileBoxSeam.
 */
#include "gui/colour/ColourDialog.h"

#include "core/colour/ColourTransform.h"
#include "core/colour/LcmsHandles.h"
#include "core/colour/ProfileList.h"
#include "core/colour/SamplePicture.h"
#include "core/pictures/PictureNames.h"
#include "gui/widgets/DecimalSpinBox.h"
#include "gui/widgets/ImageView.h"
#include "gui/widgets/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QQueue>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>
#include <lcms2.h>
#include <memory>
#include <type_traits>

namespace {

// The preview's engine flags: low-resolution precalculation, and black point compensation on demand.
constexpr std::uint32_t kPreviewFlags = cmsFLAGS_LOWRESPRECALC;
static_assert(kPreviewFlags == 0x800 && cmsFLAGS_BLACKPOINTCOMPENSATION == 0x2000);
static_assert(TYPE_BGR_8 == 0x40419);

const QString kProfileFilter = QStringLiteral("Color profile (*.icm *.icc);;All files (*)");
// The pictures the queue takes.
const QString kPictureFilter = QStringLiteral("Снимки (") + PictureNameFilters().join(QLatin1Char(' ')) +
                               QStringLiteral(");;Все файлы (*)");
const QString kPresetFilter = QStringLiteral("QarnServer ICM preset (*.qarnsICMp);;All files (*)");

// ---- File boxes ------------------------------------------------------------------------------------------

QQueue<QString> g_fileAnswers;
// Lists each box AskFileName was asked to show. A box is recorded before it is answered, so a
// cancelled or unattended box is listed too.
QList<ICMFileBoxSeam::TShownBox> g_fileBoxes;
// When set, a box with no queued answer returns an empty path at once instead of opening.
bool g_fileBoxesUnattended = false;

// Shows an open or save box and returns the chosen path, empty when cancelled. A name saved without an
// extension gets `defaultSuffix`.
QString AskFileName(QWidget* parent, ICMFileBoxSeam::TKind kind, const QString& title, const QString& filter,
                    const QString& defaultSuffix = QString()) {
    using ICMFileBoxSeam::TKind;
    // Recorded first, whichever of the three ways below answers the box.
    g_fileBoxes.append({kind, title, filter});
    QString path;
    // A queued answer takes priority over both the unattended rule and a real box. A queued empty
    // path passes the suffix step unchanged and comes back empty, just as Cancel does.
    if (!g_fileAnswers.isEmpty()) {
        path = g_fileAnswers.dequeue();
    } else if (g_fileBoxesUnattended) {
        return {};
    } else {
        QFileDialog box(parent, title, QString(), filter);
        box.setAcceptMode(kind == TKind::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        box.setFileMode(kind == TKind::Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        box.setDefaultSuffix(defaultSuffix);
        // Cancel, or an accept that selected no file, gives an empty path.
        if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty())
            return {};
        path = box.selectedFiles().constFirst();
    }
    // The suffix is added here as well as by the box, because a queued answer never passes through
    // the box. For example, a queued "preset" with suffix "x" becomes "preset.x", while
    // "preset.old" is left as it is.
    if (kind == TKind::Save && !path.isEmpty() && !defaultSuffix.isEmpty() &&
        QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + defaultSuffix;
    return path;
}

// ---- Little CMS handles ----------------------------------------------------------------------------------

// A profile the operator typed or picked that does not open simply gives no transform.
void IgnoreEngineError(cmsContext, cmsUInt32Number, const char*) {}

// The profile file when `enabled`, built-in sRGB otherwise; null when an enabled file does not open.
ProfilePtr PreviewProfile(cmsContext ctx, bool enabled, const QString& fileName) {
    // With the profile switched off, that side is taken as sRGB, so a transform can still be made
    // against the other side.
    if (!enabled)
        return ProfilePtr{cmsCreate_sRGBProfileTHR(ctx)};
    // An empty name gives no profile, and so no transform, instead of trying to open an empty
    // path.
    if (fileName.isEmpty())
        return nullptr;
    // QFile::encodeName turns the path into the local 8-bit file name that the C engine opens.
    const QByteArray native = QFile::encodeName(fileName);
    return ProfilePtr{cmsOpenProfileFromFileTHR(ctx, native.constData(), "r")};
}

// The value a gamma field shows for a stored gamma (the field clamps to its range; NaN is its minimum).
double FieldGamma(float gamma) {
    return std::isnan(gamma) ? 0.0 : static_cast<double>(gamma);
}

// Runs a handler; an error it raises is reported to the operator instead of crossing the event loop.
template <typename Handler> void Guarded(QWidget* parent, Handler handler) {
    // Only errors derived from std::exception are reported here. Any other throw passes on, and
    // the handler's result is discarded.
    try {
        handler();
    } catch (const std::exception& error) {
        ShowException(parent, error);
    }
}

QPushButton* NewButton(const QString& name, const QString& caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    // Not auto-default, so Enter does not press whichever button holds the focus.
    button->setAutoDefault(false);
    return button;
}

QCheckBox* NewCheckBox(const QString& name, const QString& caption, QWidget* parent) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    return box;
}

QComboBox* NewProfileBox(const QString& name, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    // Editable so the operator can type a profile path over the descriptions. SelectedFile then
    // reads that text as the file.
    box->setEditable(true);
    // Typed text never becomes an item: the items stay parallel to their paths.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(20);
    return box;
}

TDecimalSpinBox* NewGammaField(const QString& name, QWidget* parent) {
    auto* field = new TDecimalSpinBox(0.1, 5, 0.1, 2, parent);
    field->setObjectName(name);
    return field;
}

// Shows a stored profile: the first item with exactly that text, or the text alone when there is none.
void ShowProfile(QComboBox* box, const QString& text) {
    // findText gives -1 when no item matches, and selecting -1 clears the selection. With
    // duplicate descriptions, the first one is shown. For example, a stored path that was typed
    // earlier matches no description, so the index is -1 and the path is put back as edit text.
    const int index = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    box->setCurrentIndex(index);
    // When an item matched, its text already equals the stored text, so nothing more is set.
    if (box->currentText() != text)
        box->setEditText(text);
}

} // namespace

namespace ICMFileBoxSeam {
void QueueAnswer(const QString& path) {
    g_fileAnswers.enqueue(path);
}
void SetUnattended(bool unattended) {
    g_fileBoxesUnattended = unattended;
}
const QList<TShownBox>& Shown() {
    return g_fileBoxes;
}
// Clears the queued answers and the list of shown boxes. The unattended setting is left as it is.
void Reset() {
    g_fileAnswers.clear();
    g_fileBoxes.clear();
}
} // namespace ICMFileBoxSeam

// Replaces any earlier items. Each item's data holds the profile's file path, which SelectedFile
// returns while the item is shown unedited.
void FillProfileList(QComboBox* box, std::uint32_t mask) {
    const QList<TProfileEntry> profiles = InstalledProfiles(mask);
    box->clear();
    for (const TProfileEntry& profile : profiles)
        box->addItem(profile.Description, profile.FileName);
}

// ---- The dialog ------------------------------------------------------------------------------------------

TColourDialog::TColourDialog(const TRenderingIntents& intents, const QString& previewFileName,
                             QWidget* parent)
    : QDialog(parent), m_intents(intents) {
    setObjectName(QStringLiteral("ColourDialog"));
    setWindowTitle(QStringLiteral("Управление цветом"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    BuildControls();
    // The window size is fixed once the controls exist; the layouts still place the controls
    // inside it.
    setFixedSize(637, 630);

    // Creation: the profile lists, the engine's intents, the sample picture.
    FillProfileList(cbInputProfile, kAllProfileClasses);
    FillProfileList(cbOutputProfile, kAllProfileClasses);
    cbMethod->clear();
    // The engine's count is clamped to what TRenderingIntents can hold. For example, a count of -1
    // gives an empty list, and the selection below becomes -1.
    const int count = std::clamp(m_intents.IntentCount, 0, TRenderingIntents::MaxIntents);
    for (int i = 0; i < count; ++i)
        cbMethod->addItem(m_intents.Name(i));
    cbMethod->setCurrentIndex(count > 0 ? 0 : -1);
    // An empty or missing path leaves the sample view empty, and Preview then clears the result.
    LoadSample(previewFileName);

    // Connected last, so filling the lists, selecting the first intent and loading the sample
    // above run no handler and make no preview.
    ConnectHandlers();
}

void TColourDialog::BuildControls() {
    auto* layout = new QVBoxLayout(this);

    auto* previewGroup = new QGroupBox(QStringLiteral("Предварительный просмотр"), this);
    auto* preview = new QGridLayout(previewGroup);
    sLabel1 = new QLabel(QStringLiteral("Оригинал"), previewGroup);
    sLabel1->setObjectName(QStringLiteral("sLabel1"));
    sLabel2 = new QLabel(QStringLiteral("Результат"), previewGroup);
    sLabel2->setObjectName(QStringLiteral("sLabel2"));
    imSRC = new TImageView(previewGroup);
    imSRC->setObjectName(QStringLiteral("imSRC"));
    imDST = new TImageView(previewGroup);
    imDST->setObjectName(QStringLiteral("imDST"));
    for (TImageView* view : {imSRC, imDST}) {
        view->setMinimumSize(280, 230);
        view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    lbPreviewFileName = new QLabel(QStringLiteral("Нет"), previewGroup);
    lbPreviewFileName->setObjectName(QStringLiteral("lbPreviewFileName"));
    // A long path is cut at the window's edge instead of widening the fixed window.
    lbPreviewFileName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    btOpenSRCImage = NewButton(QStringLiteral("btOpenSRCImage"),
                               QStringLiteral("Выбрать изображение для образца"), previewGroup);
    preview->addWidget(sLabel1, 0, 0);
    preview->addWidget(sLabel2, 0, 1);
    preview->addWidget(imSRC, 1, 0);
    preview->addWidget(imDST, 1, 1);
    preview->addWidget(lbPreviewFileName, 2, 0, 1, 2);
    preview->addWidget(btOpenSRCImage, 3, 0, 1, 2, Qt::AlignLeft);
    // Stretch 1 gives the preview group whatever height the fixed window leaves over.
    layout->addWidget(previewGroup, 1);

    auto* middle = new QHBoxLayout;
    auto* profilesGroup = new QGroupBox(QStringLiteral(" Цветовые профили "), this);
    auto* profiles = new QGridLayout(profilesGroup);
    cbICCEnabled = NewCheckBox(QStringLiteral("cbICCEnabled"), QStringLiteral("Активировать"), profilesGroup);
    cbInputProfileEnabled = NewCheckBox(QStringLiteral("cbInputProfileEnabled"),
                                        QStringLiteral("Входной профиль"), profilesGroup);
    cbInputProfile = NewProfileBox(QStringLiteral("cbInputProfile"), profilesGroup);
    btOpenInputProfile =
        NewButton(QStringLiteral("btOpenInputProfile"), QStringLiteral("..."), profilesGroup);
    cbOutputProfileEnabled = NewCheckBox(QStringLiteral("cbOutputProfileEnabled"),
                                         QStringLiteral("Выходной профиль"), profilesGroup);
    cbOutputProfile = NewProfileBox(QStringLiteral("cbOutputProfile"), profilesGroup);
    btOpenOutputProfile =
        NewButton(QStringLiteral("btOpenOutputProfile"), QStringLiteral("..."), profilesGroup);
    for (QPushButton* button : {btOpenInputProfile, btOpenOutputProfile})
        button->setFixedWidth(30);
    sLabel11 = new QLabel(QStringLiteral("Метод"), profilesGroup);
    sLabel11->setObjectName(QStringLiteral("sLabel11"));
    cbMethod = new QComboBox(profilesGroup);
    cbMethod->setObjectName(QStringLiteral("cbMethod"));
    cbMethod->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbMethod->setMinimumContentsLength(16);
    cbBlackCompensation = NewCheckBox(QStringLiteral("cbBlackCompensation"),
                                      QStringLiteral("Компенсация чёрного"), profilesGroup);
    profiles->addWidget(cbICCEnabled, 0, 0, 1, 3);
    profiles->addWidget(cbInputProfileEnabled, 1, 0, 1, 3);
    profiles->addWidget(cbInputProfile, 2, 0, 1, 2);
    profiles->addWidget(btOpenInputProfile, 2, 2);
    profiles->addWidget(cbOutputProfileEnabled, 3, 0, 1, 3);
    profiles->addWidget(cbOutputProfile, 4, 0, 1, 2);
    profiles->addWidget(btOpenOutputProfile, 4, 2);
    profiles->addWidget(sLabel11, 5, 0);
    profiles->addWidget(cbMethod, 5, 1, 1, 2);
    profiles->addWidget(cbBlackCompensation, 6, 0, 1, 3);
    profiles->setColumnStretch(1, 1);
    // The profiles group takes three parts of the middle row's width for each part the gamma group
    // takes.
    middle->addWidget(profilesGroup, 3);

    auto* gammaGroup = new QGroupBox(QStringLiteral(" Гамма-коррекция "), this);
    auto* gamma = new QGridLayout(gammaGroup);
    cbGammaEnabled =
        NewCheckBox(QStringLiteral("cbGammaEnabled"), QStringLiteral("Активировать"), gammaGroup);
    seRedGamma = NewGammaField(QStringLiteral("seRedGamma"), gammaGroup);
    seGreenGamma = NewGammaField(QStringLiteral("seGreenGamma"), gammaGroup);
    seBlueGamma = NewGammaField(QStringLiteral("seBlueGamma"), gammaGroup);
    cbLockGamma = NewCheckBox(QStringLiteral("cbLockGamma"), QStringLiteral("Все"), gammaGroup);
    gamma->addWidget(cbGammaEnabled, 0, 0, 1, 2);
    gamma->addWidget(new QLabel(QStringLiteral("Красный"), gammaGroup), 1, 0);
    gamma->addWidget(seRedGamma, 1, 1);
    gamma->addWidget(new QLabel(QStringLiteral("Зелёный"), gammaGroup), 2, 0);
    gamma->addWidget(seGreenGamma, 2, 1);
    gamma->addWidget(new QLabel(QStringLiteral("Синий"), gammaGroup), 3, 0);
    gamma->addWidget(seBlueGamma, 3, 1);
    gamma->addWidget(cbLockGamma, 4, 0, 1, 2);
    gamma->setRowStretch(5, 1);
    middle->addWidget(gammaGroup, 1);
    layout->addLayout(middle);

    auto* bottom = new QHBoxLayout;
    btOpenICMPresset = NewButton(QStringLiteral("btOpenICMPresset"), QStringLiteral("Загрузить"), this);
    btSaveICMPresset = NewButton(QStringLiteral("btSaveICMPresset"), QStringLiteral("Сохранить"), this);
    btCancel = NewButton(QStringLiteral("btCancel"), QStringLiteral("Отмена"), this);
    btOK = NewButton(QStringLiteral("btOK"), QStringLiteral("ОК"), this);
    bottom->addWidget(btOpenICMPresset);
    bottom->addWidget(btSaveICMPresset);
    bottom->addStretch(1);
    bottom->addWidget(btCancel);
    bottom->addWidget(btOK);
    layout->addLayout(bottom);
}

void TColourDialog::ConnectHandlers() {
    // Connects a signal to a handler method and drops the signal's arguments. The handler runs
    // inside Guarded, so an error is shown to the operator instead of escaping the slot.
    const auto on = [this](auto* sender, auto signal, auto handler) {
        connect(sender, signal, this,
                [this, handler] { Guarded(this, [this, handler] { (this->*handler)(); }); });
    };
    on(cbICCEnabled, &QCheckBox::toggled, &TColourDialog::cbOutputProfileEnabledClick);
    on(cbInputProfileEnabled, &QCheckBox::toggled, &TColourDialog::cbInputProfileEnabledClick);
    on(cbOutputProfileEnabled, &QCheckBox::toggled, &TColourDialog::cbOutputProfileEnabledClick);
    for (QComboBox* box : {cbInputProfile, cbOutputProfile}) {
        // A picked item and typed text both refresh the preview, because either one changes the
        // file that SelectedFile returns.
        on(box, &QComboBox::currentIndexChanged, &TColourDialog::Preview);
        on(box, &QComboBox::editTextChanged, &TColourDialog::Preview);
    }
    on(cbMethod, &QComboBox::currentIndexChanged, &TColourDialog::Preview);
    on(cbBlackCompensation, &QCheckBox::toggled, &TColourDialog::Preview);
    on(cbGammaEnabled, &QCheckBox::toggled, &TColourDialog::Preview);
    // Red goes through seRedGammaChange, which copies red into the other two fields while they are
    // locked.
    on(seRedGamma, &QDoubleSpinBox::valueChanged, &TColourDialog::seRedGammaChange);
    // The green field refreshes the preview as the other two do, so that what is shown is what is set.
    on(seGreenGamma, &QDoubleSpinBox::valueChanged, &TColourDialog::Preview);
    on(seBlueGamma, &QDoubleSpinBox::valueChanged, &TColourDialog::Preview);
    on(cbLockGamma, &QCheckBox::toggled, &TColourDialog::cbLockGammaClick);
    on(btOpenSRCImage, &QPushButton::clicked, &TColourDialog::btOpenSRCImageClick);
    on(btOpenInputProfile, &QPushButton::clicked, &TColourDialog::btOpenInputProfileClick);
    on(btOpenOutputProfile, &QPushButton::clicked, &TColourDialog::btOpenOutputProfileClick);
    on(btOpenICMPresset, &QPushButton::clicked, &TColourDialog::btOpenICMPressetClick);
    on(btSaveICMPresset, &QPushButton::clicked, &TColourDialog::btSaveICMPressetClick);
    on(btCancel, &QPushButton::clicked, &TColourDialog::btCancelClick);
    on(btOK, &QPushButton::clicked, &TColourDialog::btOKClick);
}

void TColourDialog::ICMToForm(TColourSettings ICM) {
    // While this flag is set, Preview returns at once. That stops each control set below from
    // redrawing the preview through its signal.
    m_icmLoading = true;
    // The flag must not outlive this call, whatever a handler raises.
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{m_icmLoading};

    cbICCEnabled->setChecked(ICM.ICCEnabled);
    cbInputProfileEnabled->setChecked(ICM.InputProfileEnabled);
    // Called directly because toggled is emitted only on a change. If the check box already had
    // this state, the profile box's enabled state would otherwise not be brought into line.
    cbInputProfileEnabledClick();
    ShowProfile(cbInputProfile, ICM.InputProfile);
    cbOutputProfileEnabled->setChecked(ICM.OutputProfileEnabled);
    cbOutputProfileEnabledClick();
    ShowProfile(cbOutputProfile, ICM.OutputProfile);

    // A Method outside the engine's list selects no item; the preview then uses perceptual, as printing
    // does for such a value, and FormToICM hands the value back unchanged.
    const bool listed = ICM.Method >= 0 && ICM.Method < cbMethod->count();
    // For example, with four intents, Method 2 selects item 2 and clears m_unlistedMethod, while
    // Method 7 selects nothing and keeps 7.
    cbMethod->setCurrentIndex(listed ? ICM.Method : -1);
    m_unlistedMethod = listed ? 0 : ICM.Method;

    cbBlackCompensation->setChecked(ICM.BlackCompensation);
    cbGammaEnabled->setChecked(ICM.GammaEnabled);
    seRedGamma->setValue(FieldGamma(ICM.RedGamma));
    seGreenGamma->setValue(FieldGamma(ICM.GreenGamma));
    seBlueGamma->setValue(FieldGamma(ICM.BlueGamma));
    // Set after the three values, so switching the lock on copies red over values that are already
    // equal. With NaN stored, the comparison is false and the lock stays off, even though all
    // three fields show their minimum.
    cbLockGamma->setChecked(ICM.BlueGamma == ICM.GreenGamma && ICM.GreenGamma == ICM.RedGamma);

    // Cleared before the final Preview, which would otherwise return at once. The guard above only
    // matters when something throws.
    m_icmLoading = false;
    Preview();
}

void TColourDialog::FormToICM(TColourSettings& ICM) const {
    ICM.ICCEnabled = cbICCEnabled->isChecked();
    ICM.BlackCompensation = cbBlackCompensation->isChecked();
    ICM.InputProfileEnabled = cbInputProfileEnabled->isChecked();
    // The shown text is stored as the profile name and SelectedFile's result as its file, so a
    // typed path ends up in both.
    ICM.InputProfile = cbInputProfile->currentText();
    ICM.InputProfileFileName = SelectedFile(cbInputProfile);
    ICM.OutputProfileEnabled = cbOutputProfileEnabled->isChecked();
    ICM.OutputProfile = cbOutputProfile->currentText();
    ICM.OutputProfileFileName = SelectedFile(cbOutputProfile);
    ICM.Method = cbMethod->currentIndex() >= 0 ? cbMethod->currentIndex() : m_unlistedMethod;
    ICM.GammaEnabled = cbGammaEnabled->isChecked();
    ICM.RedGamma = static_cast<float>(seRedGamma->value());
    ICM.GreenGamma = static_cast<float>(seGreenGamma->value());
    ICM.BlueGamma = static_cast<float>(seBlueGamma->value());
}

QString TColourDialog::SelectedFile(const QComboBox* Combo) const {
    // For example, take item 0 "sRGB" with data "/p/s.icc". Showing "sRGB" gives "/p/s.icc".
    // Editing the text to "/q/a.icc" keeps index 0 but returns "/q/a.icc".
    const int index = Combo->currentIndex();
    // Text typed over a selected item names a file of its own, not the item's.
    if (index >= 0 && Combo->itemText(index) == Combo->currentText())
        return Combo->itemData(index).toString();
    return Combo->currentText();
}

std::uint32_t TColourDialog::ComputeFlags() const {
    // Black point compensation is added to the fixed preview flags only while its box is checked.
    return kPreviewFlags | (cbBlackCompensation->isChecked() ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0u);
}

void TColourDialog::Preview() {
    if (m_icmLoading)
        return;
    QImage sample = imSRC->Image();
    // With no sample, the result view is cleared and nothing else runs, gamma included.
    if (sample.isNull() || sample.width() < 1 || sample.height() < 1) {
        imDST->Clear();
        return;
    }
    // Converted to the 8-bit BGR layout the transform below is made for, so each scan line can be
    // handed over as it is.
    if (sample.format() != QImage::Format_BGR888)
        sample.convertTo(QImage::Format_BGR888);
    const int w = sample.width();
    const int h = sample.height();

    // When no transform can be made the result shows the sample unchanged (before the gamma step).
    QImage result = sample.copy();
    // With the ICC switch off, no transform is tried, and only gamma (if on) changes the result.
    if (cbICCEnabled->isChecked()) {
        // A fresh context for each preview. It is declared before the profiles and the transform,
        // so it is destroyed after them.
        const ContextPtr ctx{cmsCreateContext(nullptr, nullptr)};
        if (ctx) {
            // Set before any profile is opened, so an unreadable profile produces no engine
            // message; the null handle alone shows the failure.
            cmsSetLogErrorHandlerTHR(ctx.get(), IgnoreEngineError);
            // The selected position is checked against the list by TransformIntent: no item selected (a
            // stored Method outside the list) gives perceptual, intent 0.
            const std::uint32_t intent = TransformIntent(cbMethod->currentIndex(), m_intents);
            // The sample's own profile stands for the input profile, as when it prints; the transform
            // then starts from its own values.
            const bool ownProfile = m_sample.Examined.Usable && m_sample.Pixels.size() == sample.size();
            if (ownProfile)
                sample = m_sample.Pixels;
            const ProfilePtr input =
                ownProfile ? ProfilePtr{cmsOpenProfileFromMemTHR(ctx.get(), m_sample.Profile.constData(),
                                                                 cmsUInt32Number(m_sample.Profile.size()))}
                           : PreviewProfile(ctx.get(), cbInputProfileEnabled->isChecked(),
                                            SelectedFile(cbInputProfile));
            const ProfilePtr output =
                PreviewProfile(ctx.get(), cbOutputProfileEnabled->isChecked(), SelectedFile(cbOutputProfile));
            // Set on the context before the transform is made from it.
            cmsSetAdaptationStateTHR(ctx.get(), 0);
            // If either profile is missing there is no transform, and result keeps the copy made
            // above.
            const TransformPtr transform{
                input && output ? cmsCreateTransformTHR(ctx.get(), input.get(), TYPE_BGR_8, output.get(),
                                                        TYPE_BGR_8, intent, ComputeFlags())
                                : nullptr};
            if (transform) {
                // Converted row by row, because a scan line may be padded beyond its w pixels;
                // each call converts exactly w pixels.
                for (int y = 0; y < h; ++y)
                    cmsDoTransform(transform.get(), sample.constScanLine(y), result.scanLine(y),
                                   static_cast<cmsUInt32Number>(w));
            }
        }
    }
    // Gamma runs after the ICC step, and it also runs when ICC is off or gave no transform.
    if (cbGammaEnabled->isChecked())
        ApplyGammaToBitmap(result, seRedGamma->value(), seGreenGamma->value(), seBlueGamma->value());
    imDST->SetImage(result);
}

void TColourDialog::OpenICMPreset(const QString& FN) {
    // ICMToForm ends with a Preview. When this runs from the load button, an error raised while
    // reading reaches the operator through Guarded.
    ICMToForm(ReadICMPreset(FN));
}

void TColourDialog::SaveICMPreset(const QString& FN) const {
    TColourSettings icm;
    FormToICM(icm);
    WriteICMPreset(FN, icm);
}

bool TColourDialog::Confirmed() const {
    // Only btOKClick disables OK, so a disabled OK marks acceptance. Cancel and the close box
    // leave it enabled.
    return !btOK->isEnabled();
}

void TColourDialog::cbInputProfileEnabledClick() {
    cbInputProfile->setEnabled(cbInputProfileEnabled->isChecked());
    Preview();
}

void TColourDialog::cbOutputProfileEnabledClick() {
    cbOutputProfile->setEnabled(cbOutputProfileEnabled->isChecked());
    Preview();
}

void TColourDialog::seRedGammaChange() {
    if (cbLockGamma->isChecked()) {
        // The blue field's change refreshes the preview.
        seGreenGamma->setValue(seRedGamma->value());
        seBlueGamma->setValue(seRedGamma->value());
    } else {
        Preview();
    }
}

void TColourDialog::cbLockGammaClick() {
    // Green and blue are greyed out while locked, since red drives them, and seRedGammaChange then
    // copies red over at once.
    seGreenGamma->setEnabled(!cbLockGamma->isChecked());
    seBlueGamma->setEnabled(!cbLockGamma->isChecked());
    seRedGammaChange();
}

void TColourDialog::BrowseProfile(QComboBox* box) {
    const QString path = AskFileName(this, ICMFileBoxSeam::TKind::Open,
                                     QStringLiteral("Открыть цветовой профиль"), kProfileFilter);
    if (path.isEmpty())
        return;
    // No item is selected first, so SelectedFile falls back to the text and returns the chosen
    // path, even if it happens to equal an item's description.
    box->setCurrentIndex(-1);
    box->setEditText(path);
    // Called explicitly, because the box's signals may not fire when its index and text were
    // already these.
    Preview();
}

void TColourDialog::btOpenInputProfileClick() {
    BrowseProfile(cbInputProfile);
}

void TColourDialog::btOpenOutputProfileClick() {
    BrowseProfile(cbOutputProfile);
}

void TColourDialog::btOpenSRCImageClick() {
    const QString path =
        AskFileName(this, ICMFileBoxSeam::TKind::Open, QStringLiteral("Открыть изображение"), kPictureFilter);
    if (path.isEmpty())
        return;
    // The path goes into the label first and is read back from it, so the caller's later read of
    // the label agrees with the loaded sample.
    lbPreviewFileName->setText(path);
    LoadSample(lbPreviewFileName->text());
    Preview();
}

void TColourDialog::LoadSample(const QString& fileName) {
    // An empty name, or a path that is not a file, leaves m_sample and the shown image unchanged.
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return;
    m_sample = LoadSamplePicture(fileName);
    // The view shows the picture as prepared for display, while m_sample keeps its own values and
    // profile for Preview.
    imSRC->SetImage(m_sample.Shown);
}

void TColourDialog::btOpenICMPressetClick() {
    const QString path =
        AskFileName(this, ICMFileBoxSeam::TKind::Open,
                    QStringLiteral("Открыть предустановки управления цветом"), kPresetFilter);
    if (!path.isEmpty())
        OpenICMPreset(path);
}

void TColourDialog::btSaveICMPressetClick() {
    // The save box gets the preset extension as its default suffix, so a name typed without one
    // receives it.
    const QString path = AskFileName(this, ICMFileBoxSeam::TKind::Save,
                                     QStringLiteral("Сохранение предустановки управления цветом"),
                                     kPresetFilter, kICMPresetExtension);
    if (!path.isEmpty())
        SaveICMPreset(path);
}

void TColourDialog::btOKClick() {
    // Disabled before closing; this is the mark that Confirmed reads afterwards.
    btOK->setEnabled(false);
    close();
}

void TColourDialog::btCancelClick() {
    close();
}
