// The colour settings dialog: controls, the caller's accept/cancel protocol, gamma locking, profiles
// found by description, presets, and the live preview against the colour engine's own results.
#include "DialogDriver.h"
#include "core/colour/ColourSettings.h"
#include "core/colour/ColourTransform.h"
#include "core/colour/RenderingIntents.h"
#include "gui/colour/ColourDialog.h"
#include "gui/widgets/DecimalSpinBox.h"
#include "gui/widgets/ImageView.h"
#include "gui/widgets/MessageBox.h"

#include <QCheckBox>
#include <QColorSpace>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <lcms2.h>

namespace {

// Root of the system profile folder that every installed profile is copied from; initTestCase
// stops early if its sRGB.icc is absent.
const QString kColord = QStringLiteral("/usr/share/color/icc/colord/");
// Profile descriptions as the profile combo boxes show them; the tests compare item texts and
// record fields against these, not against file names.
const QString kAdobe = QStringLiteral("Compatible with Adobe RGB (1998)");
const QString kProPhoto = QStringLiteral("ProPhoto RGB");
const QString kSrgb = QStringLiteral("sRGB");

// QFile::copy creates no folders, so the target's folder is made first; the copy itself returns
// false if the target already exists.
bool CopyFile(const QString& from, const QString& to) {
    QDir().mkpath(QFileInfo(to).path());
    return QFile::copy(from, to);
}

// Saturated colours and greys in one small picture.
QImage Pattern(int seed) {
    // 40x30 pixels. With seed 3 at (10, 2), red is (70 + 6) % 256 = 76, green (255 - 60 + 2) % 256
    // = 197 and blue (16 + 30) % 256 = 46. The seed changes only red and blue, so Pattern(3) and
    // Pattern(11) differ in almost every pixel and a swapped sample is detectable.
    QImage image(40, 30, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y,
                           qRgb((x * 7 + y * seed) % 256, (255 - x * 6 + y) % 256, (y * 8 + x * seed) % 256));
    // The first three pixels are overwritten with strongly saturated green, red and blue, so every
    // pattern has colours that a gamut change must move.
    image.setPixel(0, 0, qRgb(0, 220, 0));
    image.setPixel(1, 0, qRgb(230, 10, 20));
    image.setPixel(2, 0, qRgb(20, 30, 240));
    return image;
}

// The engine's own conversion of a Format_BGR888 picture; an empty path means built-in sRGB.
QImage Reference(const QImage& sample, const QString& input, const QString& output, cmsUInt32Number intent,
                 cmsUInt32Number flags) {
    // Paths go to lcms as 8-bit file names; an unopenable file makes the function return a null
    // image, which callers check with isNull.
    const QByteArray in = QFile::encodeName(input);
    const QByteArray out = QFile::encodeName(output);
    cmsHPROFILE inProfile =
        input.isEmpty() ? cmsCreate_sRGBProfile() : cmsOpenProfileFromFile(in.constData(), "r");
    cmsHPROFILE outProfile =
        output.isEmpty() ? cmsCreate_sRGBProfile() : cmsOpenProfileFromFile(out.constData(), "r");
    if (!inProfile || !outProfile)
        return {};
    // Sets the lcms adaptation state to 0 for the process before the transform is built, so the
    // reference uses no chromatic adaptation.
    cmsSetAdaptationState(0);
    cmsHTRANSFORM transform =
        cmsCreateTransform(inProfile, TYPE_BGR_8, outProfile, TYPE_BGR_8, intent, flags);
    // Once the transform exists it no longer needs the profile handles, so both are closed before
    // any pixel is converted.
    cmsCloseProfile(inProfile);
    cmsCloseProfile(outProfile);
    if (!transform)
        return {};
    QImage result(sample.size(), QImage::Format_BGR888);
    // Converts row by row, passing only width pixels per call, so any padding at the end of a scan
    // line is never read or written.
    for (int y = 0; y < sample.height(); ++y)
        cmsDoTransform(transform, sample.constScanLine(y), result.scanLine(y),
                       static_cast<cmsUInt32Number>(sample.width()));
    cmsDeleteTransform(transform);
    return result;
}

// A record that the dialog shows and gives back unchanged.
TColourSettings PresetRecord(const QString& proPhotoPath, const QString& srgbPath) {
    // Every field differs from a default-constructed record, so a record that survives the dialog
    // unchanged proves each field was shown and read back.
    TColourSettings icm;
    icm.ICCEnabled = true;
    icm.InputProfileEnabled = true;
    icm.InputProfile = kProPhoto;
    icm.InputProfileFileName = proPhotoPath;
    icm.OutputProfileEnabled = true;
    icm.OutputProfile = kSrgb;
    icm.OutputProfileFileName = srgbPath;
    // Intent index 1; initTestCase requires at least four intents, so this index always names a
    // list item.
    icm.Method = 1;
    icm.BlackCompensation = true;
    icm.GammaEnabled = true;
    // The three gammas are equal, so the dialog opens with the gamma lock ticked.
    icm.RedGamma = icm.GreenGamma = icm.BlueGamma = 2.0f;
    return icm;
}

} // namespace

class TestColourDialog : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    TRenderingIntents m_intents;
    // Only this folder exists among the standard data folders, so the profile combo boxes list
    // exactly the copies made in initTestCase.
    QString m_icc;   // the only profile folder
    QString m_adobe; // installed copies
    QString m_proPhoto;
    QString m_srgb;
    // Kept outside m_icc so it never appears in the lists and can only arrive through the file
    // box.
    QString m_wide;    // a profile outside the folder, for browsing
    QString m_sample;  // the sample picture (a BMP without profile)
    QString m_sample2; // another one
    // Pattern(3) in Format_BGR888: what imSRC should hold for m_sample, and what imDST should
    // equal whenever no conversion applies.
    QImage m_sampleBits;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    std::unique_ptr<TColourDialog> newForm(const QString& previewFileName) const {
        // The constructor gets the sample path and loads the picture; the label is set separately,
        // as the caller does.
        auto form = std::make_unique<TColourDialog>(m_intents, previewFileName);
        form->lbPreviewFileName->setText(previewFileName);
        return form;
    }

    // The format page's part: create, show the settings, run modally with the operator's actions, and
    // take the settings and the sample path only when OK is disabled afterwards.
    void runAsCaller(TColourSettings& current, QString& previewFileName,
                     const std::function<void(TColourDialog*)>& act) {
        // The form is built, filled and previewed in the same order the caller uses, before exec
        // opens it modally.
        TColourDialog form(m_intents, previewFileName);
        form.lbPreviewFileName->setText(previewFileName);
        form.ICMToForm(current);
        form.Preview();
        bool acted = false;
        // OnNextDialog runs the actions once the dialog shows inside exec; acted proves they ran
        // instead of exec ending some other way.
        OnNextDialog<TColourDialog>([&acted, act](TColourDialog* dialog) {
            acted = true;
            act(dialog);
        });
        // Should the actions fail before closing the dialog, the test fails instead of waiting forever.
        QTimer::singleShot(60000, &form, &QDialog::close);
        form.exec();
        QVERIFY(acted);
        if (!form.btOK->isEnabled()) {
            previewFileName = form.lbPreviewFileName->text();
            // Writes into the caller's record in place; cancelStoresNothing tells storing from not
            // storing by comparing current with its earlier copy.
            form.FormToICM(current);
        }
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY2(QFile::exists(kColord + kSrgb + QStringLiteral(".icc")), "colord-data is not installed");
        // The dialog looks for profiles in the standard folders: only ours exists.
        qputenv("HOME", path(QStringLiteral("home")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", path(QStringLiteral("data")).toLocal8Bit());
        qputenv("XDG_DATA_DIRS", path(QStringLiteral("none")).toLocal8Bit());
        m_icc = path(QStringLiteral("data/icc"));
        m_adobe = m_icc + QStringLiteral("/AdobeRGB1998.icc");
        m_proPhoto = m_icc + QStringLiteral("/ProPhotoRGB.icc");
        m_srgb = m_icc + QStringLiteral("/sRGB.icc");
        m_wide = path(QStringLiteral("other/WideGamutRGB.icc"));
        QVERIFY(CopyFile(kColord + QStringLiteral("AdobeRGB1998.icc"), m_adobe));
        QVERIFY(CopyFile(kColord + QStringLiteral("ProPhotoRGB.icc"), m_proPhoto));
        QVERIFY(CopyFile(kColord + QStringLiteral("sRGB.icc"), m_srgb));
        QVERIFY(CopyFile(kColord + QStringLiteral("WideGamutRGB.icc"), m_wide));
        // A CMYK profile placed in the searched folder: windowAndControls expects three items, so
        // it must be filtered out of both lists.
        QVERIFY(CopyFile(QStringLiteral("/usr/share/color/icc/ghostscript/default_cmyk.icc"),
                         m_icc + QStringLiteral("/cmyk.icc")));

        m_sample = path(QStringLiteral("sample.bmp"));
        m_sample2 = path(QStringLiteral("sample2.bmp"));
        // BMP files carry no colour space, so these samples load with their pixel values
        // unchanged.
        QVERIFY(Pattern(3).save(m_sample, "BMP"));
        QVERIFY(Pattern(11).save(m_sample2, "BMP"));
        m_sampleBits = Pattern(3).convertToFormat(QImage::Format_BGR888);

        m_intents.Query();
        // At least four intents are needed: PresetRecord uses index 1 and the preview tests loop
        // over the whole list.
        QVERIFY(m_intents.IntentCount >= 4);
        // Unattended boxes do not block: file boxes return the queued answers and message boxes
        // are recorded in Shown.
        MessageBoxSeam::SetUnattended(true);
        ICMFileBoxSeam::SetUnattended(true);
    }

    void init() {
        // Clears queued answers and the record of shown boxes, so each test's Shown()[0] is its
        // own first box.
        MessageBoxSeam::Reset();
        ICMFileBoxSeam::Reset();
    }

    void windowAndControls() {
        const auto form = newForm(m_sample);
        QCOMPARE(form->windowTitle(), QStringLiteral("Управление цветом"));
        // Equal minimum and maximum sizes make the dialog non-resizable.
        QCOMPARE(form->minimumSize(), QSize(637, 630));
        QCOMPARE(form->maximumSize(), QSize(637, 630));

        const QList<std::pair<const char*, QString>> captions{
            {"sLabel1", QStringLiteral("Оригинал")},
            {"sLabel2", QStringLiteral("Результат")},
            {"btOpenSRCImage", QStringLiteral("Выбрать изображение для образца")},
            {"cbICCEnabled", QStringLiteral("Активировать")},
            {"cbInputProfileEnabled", QStringLiteral("Входной профиль")},
            {"btOpenInputProfile", QStringLiteral("...")},
            {"cbOutputProfileEnabled", QStringLiteral("Выходной профиль")},
            {"btOpenOutputProfile", QStringLiteral("...")},
            {"sLabel11", QStringLiteral("Метод")},
            {"cbBlackCompensation", QStringLiteral("Компенсация чёрного")},
            {"cbGammaEnabled", QStringLiteral("Активировать")},
            {"cbLockGamma", QStringLiteral("Все")},
            {"btOpenICMPresset", QStringLiteral("Загрузить")},
            {"btSaveICMPresset", QStringLiteral("Сохранить")},
            {"btCancel", QStringLiteral("Отмена")},
            {"btOK", QStringLiteral("ОК")},
        };
        // Each named widget must be a QLabel or a button; any other kind leaves the text empty and
        // the comparison fails.
        for (const auto& [name, caption] : captions) {
            QWidget* widget = form->findChild<QWidget*>(QString::fromLatin1(name));
            QVERIFY2(widget, name);
            QString text;
            if (auto* label = qobject_cast<QLabel*>(widget))
                text = label->text();
            else if (auto* button = qobject_cast<QAbstractButton*>(widget))
                text = button->text();
            QCOMPARE(text, caption);
        }
        QStringList groups;
        // findChildren returns the group boxes in creation order, so this also fixes their order
        // on the form.
        for (const QGroupBox* group : form->findChildren<QGroupBox*>())
            groups << group->title();
        QCOMPARE(groups,
                 (QStringList{QStringLiteral("Предварительный просмотр"),
                              QStringLiteral(" Цветовые профили "), QStringLiteral(" Гамма-коррекция ")}));
        for (const char* name : {"imSRC", "imDST"})
            QVERIFY(form->findChild<TImageView*>(QString::fromLatin1(name)));

        // The installed RGB profiles, in path order; the CMYK one is left out.
        for (const QComboBox* box : {form->cbInputProfile, form->cbOutputProfile}) {
            QVERIFY(box->isEditable());
            // Three items, sorted by file path: AdobeRGB1998, ProPhotoRGB, sRGB. Each item's data
            // is the full path that the settings store.
            QCOMPARE(box->count(), 3);
            const QList<std::pair<QString, QString>> items{
                {kAdobe, m_adobe}, {kProPhoto, m_proPhoto}, {kSrgb, m_srgb}};
            for (int i = 0; i < 3; ++i) {
                QCOMPARE(box->itemText(i), items[i].first);
                QCOMPARE(box->itemData(i).toString(), items[i].second);
            }
        }
        // The engine's intents, item 0 selected; no typing.
        QVERIFY(!form->cbMethod->isEditable());
        QCOMPARE(form->cbMethod->count(), m_intents.IntentCount);
        for (int i = 0; i < m_intents.IntentCount; ++i)
            QCOMPARE(form->cbMethod->itemText(i), m_intents.Name(i));
        QCOMPARE(form->cbMethod->currentIndex(), 0);

        for (const TDecimalSpinBox* field : {form->seRedGamma, form->seGreenGamma, form->seBlueGamma}) {
            // Gamma fields range from 0.1 to 5.0 in steps of 0.1 and show two decimals.
            QCOMPARE(field->minimum(), 0.1);
            QCOMPARE(field->maximum(), 5.0);
            QCOMPARE(field->singleStep(), 0.1);
            QCOMPARE(field->decimals(), 2);
        }
        // The sample picture is loaded at creation.
        QCOMPARE(form->imSRC->Image(), m_sampleBits);
    }

    // Four ways to end the dialog; only OK is expected to hand the changes back to the caller.
    void cancelStoresNothing_data() {
        QTest::addColumn<QString>("finish");
        QTest::addColumn<bool>("stored");
        QTest::newRow("Отмена") << QStringLiteral("cancel") << false;
        QTest::newRow("close box") << QStringLiteral("close") << false;
        QTest::newRow("Esc") << QStringLiteral("escape") << false;
        QTest::newRow("OK") << QStringLiteral("ok") << true;
    }
    void cancelStoresNothing() {
        QFETCH(QString, finish);
        QFETCH(bool, stored);
        const QString presetFile = path(QStringLiteral("loaded.qarnsICMp"));
        const TColourSettings preset = PresetRecord(m_proPhoto, m_srgb);
        WriteICMPreset(presetFile, preset);

        TColourSettings current; // all zero, as before any printer was loaded
        // Method 2 and gammas of 1.0 differ from the preset's Method 1 and gammas of 2.0, so a
        // leaked preset value would show in the comparison.
        current.Method = 2;
        current.RedGamma = current.GreenGamma = current.BlueGamma = 1.0f;
        const TColourSettings before = current;
        QString previewFileName = m_sample;

        runAsCaller(current, previewFileName, [&](TColourDialog* d) {
            // Loads the preset through the file box, then chooses m_sample2 as the sample, so the
            // dialog holds changes both to the settings and to the preview path.
            ICMFileBoxSeam::QueueAnswer(presetFile);
            d->btOpenICMPresset->click();
            ICMFileBoxSeam::QueueAnswer(m_sample2);
            d->btOpenSRCImage->click();
            // The dialog shows what was loaded and chosen.
            QCOMPARE(d->seRedGamma->value(), 2.0);
            QCOMPARE(d->cbInputProfile->currentText(), kProPhoto);
            QCOMPARE(d->lbPreviewFileName->text(), m_sample2);
            QCOMPARE(d->imSRC->Image(), Pattern(11).convertToFormat(QImage::Format_BGR888));
            if (finish == QLatin1String("cancel"))
                d->btCancel->click();
            else if (finish == QLatin1String("close"))
                d->close();
            else if (finish == QLatin1String("escape"))
                QTest::keyClick(d, Qt::Key_Escape);
            else
                d->btOK->click();
        });
        if (stored) {
            QCOMPARE(current, preset);
            QCOMPARE(previewFileName, m_sample2);
        } else {
            QCOMPARE(current, before);
            QCOMPARE(previewFileName, m_sample);
        }
    }

    void allGammasZeroOpenLockedAtTheMinimum() {
        const auto form = newForm(m_sample);
        // Zero is below the fields' minimum of 0.1, so each field clamps to 0.1. The three clamped
        // values are equal, so the lock is ticked.
        TColourSettings icm; // gammas 0
        form->ICMToForm(icm);
        QVERIFY(form->cbLockGamma->isChecked());
        for (const TDecimalSpinBox* field : {form->seRedGamma, form->seGreenGamma, form->seBlueGamma})
            QCOMPARE(field->text(), QStringLiteral("0,10"));
        // While the lock is ticked only red can be edited.
        QVERIFY(!form->seGreenGamma->isEnabled());
        QVERIFY(!form->seBlueGamma->isEnabled());
        TColourSettings out;
        form->FormToICM(out);
        // FormToICM reads the fields, so the record gets 0.1 for each gamma, not the 0 it started
        // with.
        QCOMPARE(out.RedGamma, 0.1f);
        QCOMPARE(out.GreenGamma, 0.1f);
        QCOMPARE(out.BlueGamma, 0.1f);
    }

    void unequalGammasOpenUnlockedAndLockingCopiesRed() {
        const auto form = newForm(m_sample);
        TColourSettings icm;
        icm.RedGamma = 1.0f;
        icm.GreenGamma = 1.2f;
        icm.BlueGamma = 1.0f;
        form->ICMToForm(icm);
        // 1.2 against 1.0 makes the gammas unequal, so the lock opens unticked and every field is
        // editable.
        QVERIFY(!form->cbLockGamma->isChecked());
        QVERIFY(form->seGreenGamma->isEnabled());
        QVERIFY(form->seBlueGamma->isEnabled());
        QCOMPARE(form->seGreenGamma->text(), QStringLiteral("1,20"));

        // Ticking the lock copies red (1.0) over green's 1.2 and blue's 1.0 and disables those two
        // fields.
        form->cbLockGamma->setChecked(true);
        QCOMPARE(form->seGreenGamma->value(), 1.0);
        QCOMPARE(form->seBlueGamma->value(), 1.0);
        QVERIFY(!form->seGreenGamma->isEnabled());
        QVERIFY(!form->seBlueGamma->isEnabled());
        // Locked, red drives the other two.
        form->seRedGamma->setValue(2.5);
        QCOMPARE(form->seGreenGamma->value(), 2.5);
        QCOMPARE(form->seBlueGamma->value(), 2.5);
        form->cbLockGamma->setChecked(false);
        QVERIFY(form->seGreenGamma->isEnabled());
        // Unlocked again, red moves alone: green keeps the 2.5 it got while locked.
        form->seRedGamma->setValue(1.5);
        QCOMPARE(form->seGreenGamma->value(), 2.5);
    }

    void presetFindsInstalledProfilesByDescription() {
        const QString presetFile = path(QStringLiteral("by-description.qarnsICMp"));
        TColourSettings preset;
        preset.InputProfileEnabled = true;
        preset.InputProfile = kAdobe;
        // A file name that does not exist here. The description kAdobe must still select the
        // installed copy.
        preset.InputProfileFileName = QStringLiteral("/elsewhere/adobe-from-another-machine.icc");
        preset.OutputProfileEnabled = true;
        // The output description is a path that matches no list item, so it is kept as typed text.
        preset.OutputProfile = QStringLiteral("/browsed/printer.icc");
        preset.OutputProfileFileName = QStringLiteral("/browsed/printer.icc");
        WriteICMPreset(presetFile, preset);

        const auto form = newForm(m_sample);
        form->ICMToForm(TColourSettings{});
        ICMFileBoxSeam::QueueAnswer(presetFile);
        form->btOpenICMPresset->click();
        // Checks that exactly one Open box was shown, and its title and filter.
        QCOMPARE(ICMFileBoxSeam::Shown().size(), 1);
        QCOMPARE(ICMFileBoxSeam::Shown()[0].kind, ICMFileBoxSeam::TKind::Open);
        QCOMPARE(ICMFileBoxSeam::Shown()[0].title, QStringLiteral("Открыть предустановки управления цветом"));
        QCOMPARE(ICMFileBoxSeam::Shown()[0].filter,
                 QStringLiteral("QarnServer ICM preset (*.qarnsICMp);;All files (*)"));

        QCOMPARE(form->cbInputProfile->currentIndex(), 0);
        // No item matches, so no item is selected; the combo's edit text holds the path and
        // FormToICM returns it as the file name.
        QCOMPARE(form->cbOutputProfile->currentIndex(), -1);
        QCOMPARE(form->cbOutputProfile->currentText(), QStringLiteral("/browsed/printer.icc"));
        TColourSettings out;
        form->FormToICM(out);
        QCOMPARE(out.InputProfile, kAdobe);
        // The file name comes from the matched item's data, m_adobe, replacing the path stored in
        // the preset.
        QCOMPARE(out.InputProfileFileName, m_adobe); // from the list, not from the preset
        QCOMPARE(out.OutputProfileFileName, QStringLiteral("/browsed/printer.icc"));

        // A description matches exactly, letter case included.
        TColourSettings lower = preset;
        lower.InputProfile = kAdobe.toLower();
        form->ICMToForm(lower);
        // The lower-case description matches no item, so the index is -1 and SelectedFile returns
        // the typed text itself.
        QCOMPARE(form->cbInputProfile->currentIndex(), -1);
        QCOMPARE(form->SelectedFile(form->cbInputProfile), kAdobe.toLower());
    }

    void untickingInputProfileTakesSrgbAndKeepsThePath() {
        const auto form = newForm(m_sample);
        TColourSettings icm;
        icm.ICCEnabled = true;
        icm.InputProfileEnabled = true;
        icm.InputProfile = kAdobe;
        icm.OutputProfileEnabled = true;
        icm.OutputProfile = kProPhoto;
        form->ICMToForm(icm);
        // ICMToForm alone refreshes the preview: imDST is compared without a Preview call.
        const cmsUInt32Number intent = m_intents.IntentCodes[0];
        const QImage fromAdobe = Reference(m_sampleBits, m_adobe, m_proPhoto, intent, 0x800);
        const QImage fromSrgb = Reference(m_sampleBits, QString(), m_proPhoto, intent, 0x800);
        QVERIFY(!fromAdobe.isNull() && !fromSrgb.isNull());
        // The two references must differ, otherwise the switch to sRGB below could not be seen.
        QVERIFY(fromAdobe != fromSrgb);
        QCOMPARE(form->imDST->Image(), fromAdobe);

        // Unticking input uses built-in sRGB as the input profile and disables the combo box,
        // while its selection stays in place.
        form->cbInputProfileEnabled->setChecked(false);
        QVERIFY(!form->cbInputProfile->isEnabled());
        QCOMPARE(form->imDST->Image(), fromSrgb);
        TColourSettings out;
        form->FormToICM(out);
        QVERIFY(!out.InputProfileEnabled);
        // The unticked side still returns its description and path, so ticking it again restores
        // the conversion from kAdobe.
        QCOMPARE(out.InputProfile, kAdobe);
        QCOMPARE(out.InputProfileFileName, m_adobe);

        form->cbInputProfileEnabled->setChecked(true);
        QVERIFY(form->cbInputProfile->isEnabled());
        QCOMPARE(form->imDST->Image(), fromAdobe);
        // The output side likewise.
        form->cbOutputProfileEnabled->setChecked(false);
        QVERIFY(!form->cbOutputProfile->isEnabled());
        // The output side works the same way: an empty path in Reference stands for built-in sRGB
        // as the output.
        QCOMPARE(form->imDST->Image(), Reference(m_sampleBits, m_adobe, QString(), intent, 0x800));
    }

    void iccAndGammaOffShowTheSampleBitForBit() {
        const auto form = newForm(m_sample);
        // Starts from a record with every option set, then turns ICC and gamma off, so nothing
        // else explains an unchanged result.
        TColourSettings icm = PresetRecord(m_proPhoto, m_srgb);
        icm.ICCEnabled = false;
        icm.GammaEnabled = false;
        form->ICMToForm(icm);
        QCOMPARE(form->imSRC->Image(), m_sampleBits);
        QCOMPARE(form->imDST->Image(), m_sampleBits);
        // Besides matching the sample byte for byte, the result must keep the Format_BGR888
        // layout.
        QCOMPARE(form->imDST->Image().format(), QImage::Format_BGR888);
        // Ticking the box changes the result: the comparison above can tell.
        form->cbICCEnabled->setChecked(true);
        // ICC on converts from kProPhoto to kSrgb, which changes pixels, so the equality above was
        // not trivially true.
        QVERIFY(form->imDST->Image() != m_sampleBits);
    }

    void withoutSampleBothImagesStayEmpty() {
        const QString missing = path(QStringLiteral("gone.jpg"));
        const auto form = newForm(missing);
        form->ICMToForm(PresetRecord(m_proPhoto, m_srgb));
        form->Preview();
        // A missing sample leaves both views null and the preview draws nothing, even with a full
        // record.
        QVERIFY(form->imSRC->Image().isNull());
        QVERIFY(form->imDST->Image().isNull());
        // Browsing to a file that is not there shows its path and leaves the sample as it was.
        ICMFileBoxSeam::QueueAnswer(path(QStringLiteral("also-gone.bmp")));
        form->btOpenSRCImage->click();
        // The label takes the browsed path even though the file is missing; the images are not
        // touched.
        QCOMPARE(form->lbPreviewFileName->text(), path(QStringLiteral("also-gone.bmp")));
        QVERIFY(form->imSRC->Image().isNull());
        QVERIFY(form->imDST->Image().isNull());
        QCOMPARE(ICMFileBoxSeam::Shown()[0].title, QStringLiteral("Открыть изображение"));
        QCOMPARE(ICMFileBoxSeam::Shown()[0].filter,
                 QStringLiteral("Снимки (*.jpg *.jpeg *.png *.tif *.tiff *.bmp);;Все файлы (*)"));
    }

    // A sample with a profile of its own follows the print's rules: while the transform is on, its profile
    // is the input profile in place of the record's; with it off, the sample shows converted to sRGB.
    void aSamplesOwnProfileIsItsInputProfile() {
        QFile adobeFile(m_adobe);
        QVERIFY(adobeFile.open(QIODevice::ReadOnly));
        QImage picture = Pattern(5);
        // Embeds the kAdobe profile in the PNG as its colour space; own holds the raw stored pixel
        // values without any conversion.
        picture.setColorSpace(QColorSpace::fromIccProfile(adobeFile.readAll()));
        QVERIFY(picture.colorSpace().isValid());
        const QString file = path(QStringLiteral("adobe.png"));
        QVERIFY(picture.save(file, "PNG"));
        const QImage own = Pattern(5).convertToFormat(QImage::Format_BGR888);

        const auto form = newForm(file);
        TColourSettings icm = PresetRecord(m_proPhoto, m_srgb);
        icm.Method = 0;
        icm.BlackCompensation = false;
        icm.GammaEnabled = false;
        form->ICMToForm(icm);
        const cmsUInt32Number intent = m_intents.IntentCodes[0];
        // The expected result takes the file's own profile as input even though the record names
        // kProPhoto; the inequality below makes that difference visible.
        const QImage fromOwn = Reference(own, m_adobe, m_srgb, intent, 0x800);
        QVERIFY(!fromOwn.isNull());
        QVERIFY(fromOwn != Reference(own, m_proPhoto, m_srgb, intent, 0x800));
        QCOMPARE(form->imDST->Image(), fromOwn);

        // Off: shown as sRGB, which is not the file's own values.
        form->cbICCEnabled->setChecked(false);
        // With ICC and gamma off the result equals the shown original, which is itself converted
        // to sRGB.
        QCOMPARE(form->imDST->Image(), form->imSRC->Image());
        // The reference uses perceptual intent with no flags, which may differ from the dialog's
        // conversion by rounding, so up to 2 levels per channel is accepted.
        const QImage asSrgb = Reference(own, m_adobe, QString(), INTENT_PERCEPTUAL, 0);
        int worst = 0;
        for (int y = 0; y < own.height(); ++y)
            for (int x = 0; x < own.width(); ++x) {
                const QRgb a = form->imSRC->Image().pixel(x, y);
                const QRgb b = asSrgb.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        QVERIFY2(worst <= 2, qPrintable(QString::number(worst)));
        // The original view must not show the raw stored values: it has been converted from the
        // embedded profile.
        QVERIFY(form->imSRC->Image() != own);
    }

    void previewMatchesTheEngine_data() {
        QTest::addColumn<int>("method");
        QTest::addColumn<bool>("black");
        m_intents.Query();
        // Two rows per intent, without and with black compensation, each named after the intent.
        for (int i = 0; i < m_intents.IntentCount; ++i) {
            QTest::addRow("%s", qPrintable(m_intents.Name(i))) << i << false;
            QTest::addRow("%s, black compensation", qPrintable(m_intents.Name(i))) << i << true;
        }
    }
    void previewMatchesTheEngine() {
        QFETCH(int, method);
        QFETCH(bool, black);
        const auto form = newForm(m_sample);
        TColourSettings icm;
        icm.ICCEnabled = true;
        icm.InputProfileEnabled = true;
        icm.InputProfile = kProPhoto;
        icm.OutputProfileEnabled = true;
        icm.OutputProfile = kAdobe;
        icm.Method = method;
        icm.BlackCompensation = black;
        form->ICMToForm(icm);
        // Black compensation adds 0x2000 to the base flags 0x800, giving 0x2800.
        const cmsUInt32Number flags = black ? 0x2800 : 0x800;
        QCOMPARE(form->ComputeFlags(), flags);
        // The preview must match lcms bit for bit for the intent code at the same index as the
        // selected list item.
        const QImage expected = Reference(m_sampleBits, m_proPhoto, m_adobe,
                                          m_intents.IntentCodes[static_cast<size_t>(method)], flags);
        QVERIFY(!expected.isNull());
        QCOMPARE(form->imDST->Image(), expected);
    }

    void gammaFollowsTheThreeFields() {
        const auto form = newForm(m_sample);
        TColourSettings icm;
        icm.GammaEnabled = true;
        icm.RedGamma = 0.5f;
        icm.GreenGamma = 1.5f;
        icm.BlueGamma = 2.2f;
        form->ICMToForm(icm);
        const auto expected = [this](double r, double g, double b) {
            // One table per channel. The image is BGR888, so byte 0 of each pixel is blue, byte 1
            // green and byte 2 red.
            const auto red = GammaTable(r), green = GammaTable(g), blue = GammaTable(b);
            // copy() gives a separate buffer, so editing scan lines never alters m_sampleBits.
            QImage image = m_sampleBits.copy();
            for (int y = 0; y < image.height(); ++y) {
                uchar* p = image.scanLine(y);
                for (int x = 0; x < image.width(); ++x, p += 3) {
                    p[0] = blue[p[0]];
                    p[1] = green[p[1]];
                    p[2] = red[p[2]];
                }
            }
            return image;
        };
        // ICC stays off in a default record, so only the three gamma tables act on the sample.
        QCOMPARE(form->imDST->Image(), expected(0.5, 1.5, 2.2));
        // Each field refreshes the preview, green included.
        form->seGreenGamma->setValue(3.0);
        QCOMPARE(form->imDST->Image(), expected(0.5, 3.0, 2.2));
        form->seBlueGamma->setValue(0.8);
        QCOMPARE(form->imDST->Image(), expected(0.5, 3.0, 0.8));
        form->seRedGamma->setValue(1.7);
        QCOMPARE(form->imDST->Image(), expected(1.7, 3.0, 0.8));
        form->cbGammaEnabled->setChecked(false);
        // With gamma off and ICC off, the result is the sample unchanged.
        QCOMPARE(form->imDST->Image(), m_sampleBits);
    }

    void methodOutsideTheListUsesPerceptualAndIsKept_data() {
        QTest::addColumn<int>("method");
        QTest::newRow("99") << 99;
        QTest::newRow("-1") << -1;
        // -2 stands for IntentCount, the first index past the list, which is only known at run
        // time.
        QTest::newRow("one past the end") << -2; // replaced by IntentCount below
    }
    void methodOutsideTheListUsesPerceptualAndIsKept() {
        QFETCH(int, method);
        if (method == -2)
            method = m_intents.IntentCount;
        const auto form = newForm(m_sample);
        TColourSettings icm;
        icm.ICCEnabled = true;
        icm.InputProfileEnabled = true;
        icm.InputProfile = kAdobe;
        icm.OutputProfileEnabled = true;
        icm.OutputProfile = kSrgb;
        icm.Method = method;
        form->ICMToForm(icm);
        // An out-of-range method selects no item, and the preview falls back to INTENT_PERCEPTUAL.
        QCOMPARE(form->cbMethod->currentIndex(), -1);
        QCOMPARE(form->imDST->Image(), Reference(m_sampleBits, m_adobe, m_srgb, INTENT_PERCEPTUAL, 0x800));
        TColourSettings out;
        form->FormToICM(out);
        // Untouched, the combo keeps the stored out-of-range method in the record; picking an item
        // replaces it with that item's index.
        QCOMPARE(out.Method, method);
        form->cbMethod->setCurrentIndex(1);
        form->FormToICM(out);
        QCOMPARE(out.Method, 1);
    }

    void browsedProfileIsItsOwnPath() {
        const auto form = newForm(m_sample);
        TColourSettings icm;
        icm.ICCEnabled = true;
        icm.InputProfileEnabled = true;
        icm.InputProfile = kSrgb;
        icm.OutputProfileEnabled = true;
        icm.OutputProfile = kSrgb;
        form->ICMToForm(icm);
        // kSrgb is the third item in path order, index 2.
        QCOMPARE(form->cbInputProfile->currentIndex(), 2);

        ICMFileBoxSeam::QueueAnswer(m_wide);
        form->btOpenInputProfile->click();
        QCOMPARE(ICMFileBoxSeam::Shown()[0].title, QStringLiteral("Открыть цветовой профиль"));
        QCOMPARE(ICMFileBoxSeam::Shown()[0].filter,
                 QStringLiteral("Color profile (*.icm *.icc);;All files (*)"));
        // A browsed file becomes the edit text with no item selected, so its path serves both as
        // description and as file name.
        QCOMPARE(form->cbInputProfile->currentIndex(), -1);
        QCOMPARE(form->cbInputProfile->currentText(), m_wide);
        QCOMPARE(form->SelectedFile(form->cbInputProfile), m_wide);
        const cmsUInt32Number intent = m_intents.IntentCodes[0];
        QCOMPARE(form->imDST->Image(), Reference(m_sampleBits, m_wide, m_srgb, intent, 0x800));

        // A cancelled box changes nothing.
        form->btOpenOutputProfile->click();
        QCOMPARE(form->cbOutputProfile->currentIndex(), 2);

        // Text typed over a selected item is a path of its own; one that does not open gives no
        // transform, and the result shows the sample.
        form->cbOutputProfile->setEditText(path(QStringLiteral("typed.icc")));
        QCOMPARE(form->SelectedFile(form->cbOutputProfile), path(QStringLiteral("typed.icc")));
        QCOMPARE(form->imDST->Image(), m_sampleBits);
        TColourSettings out;
        form->FormToICM(out);
        QCOMPARE(out.InputProfile, m_wide);
        QCOMPARE(out.InputProfileFileName, m_wide);
        QCOMPARE(out.OutputProfileFileName, path(QStringLiteral("typed.icc")));
    }

    void savedPresetHoldsTheDialogsSettings() {
        const auto form = newForm(m_sample);
        const TColourSettings shown = PresetRecord(m_proPhoto, m_srgb);
        form->ICMToForm(shown);
        // Changes made after loading, unlocked gamma, green 0.7 and input unticked, must all reach
        // the saved file.
        form->cbLockGamma->setChecked(false);
        form->seGreenGamma->setValue(0.7);
        form->cbInputProfileEnabled->setChecked(false);

        ICMFileBoxSeam::QueueAnswer(path(QStringLiteral("mine"))); // typed without extension
        form->btSaveICMPresset->click();
        QCOMPARE(ICMFileBoxSeam::Shown()[0].kind, ICMFileBoxSeam::TKind::Save);
        QCOMPARE(ICMFileBoxSeam::Shown()[0].title,
                 QStringLiteral("Сохранение предустановки управления цветом"));
        // A name typed without an extension gets .qarnsICMp appended; no file with the bare name
        // is written.
        QVERIFY(!QFile::exists(path(QStringLiteral("mine"))));
        TColourSettings expected;
        form->FormToICM(expected);
        QCOMPARE(expected.GreenGamma, 0.7f);
        QVERIFY(!expected.InputProfileEnabled);
        QCOMPARE(expected.InputProfileFileName, m_proPhoto);
        // The file read back equals what FormToICM returns, and saving shows no message box.
        QCOMPARE(ReadICMPreset(path(QStringLiteral("mine.qarnsICMp"))), expected);
        QVERIFY(MessageBoxSeam::Shown().isEmpty());
    }

    void presetThatCannotBeWrittenIsReported() {
        const auto form = newForm(m_sample);
        form->ICMToForm(PresetRecord(m_proPhoto, m_srgb));
        // The folder does not exist, so writing fails; exactly one error box is shown and the form
        // stays usable.
        ICMFileBoxSeam::QueueAnswer(path(QStringLiteral("no-such-folder/p.qarnsICMp")));
        form->btSaveICMPresset->click();
        QCOMPARE(MessageBoxSeam::Shown().size(), 1);
        QCOMPARE(MessageBoxSeam::Shown()[0].kind, TBoxKind::Error);
        QVERIFY(form->isEnabled());
    }
};

QTEST_MAIN(TestColourDialog)
#include "test_colourdialog.moc"
