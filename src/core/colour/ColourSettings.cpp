/*
 * Maps the thirteen fields of TColourSettings to fixed ini keys in one section, reading with
 * defaults and writing in the same order. Flags, texts and Method go through TIniFile's typed
 * accessors, while gammas go as text through StrToFloatComma and FloatToStrComma. Preset files use
 * the same keys in section Main. CurrentICM is one shared settings object defined here.
 */
#include "core/colour/ColourSettings.h"

#include "core/files/IniFile.h"
#include "core/files/NumText.h"

// Starts with the struct's defaults, gammas 0, unlike the 1 that ReadICMKeys gives a missing
// gamma.
TColourSettings CurrentICM;

namespace {
// These names are the file format: renaming one makes existing files read that key as its default.
const QString kEnabledICC = QStringLiteral("EnabledICC");
const QString kInputProfileEnabled = QStringLiteral("InputProfileEnabled");
const QString kInputProfile = QStringLiteral("InputProfile");
const QString kInputProfileFileName = QStringLiteral("InputProfileFileName");
const QString kOutputProfileEnabled = QStringLiteral("OutputProfileEnabled");
const QString kOutputProfile = QStringLiteral("OutputProfile");
const QString kOutputProfileFileName = QStringLiteral("OutputProfileFileName");
const QString kMethod = QStringLiteral("Method");
const QString kBlackCompensation = QStringLiteral("BlackCompensation");
const QString kEnabledGamma = QStringLiteral("EnabledGamma");
const QString kRedGamma = QStringLiteral("RedGamma");
const QString kGreenGamma = QStringLiteral("GreenGamma");
const QString kBlueGamma = QStringLiteral("BlueGamma");
const QString kPresetSection = QStringLiteral("Main");

float ReadGamma(const TIniFile& ini, const QString& section, const QString& key) {
    // 1.0 is the fallback passed to StrToFloatComma, the neutral gamma; the double result is
    // narrowed to float.
    return static_cast<float>(StrToFloatComma(ini.ReadString(section, key, QString()), 1.0));
}

void WriteGamma(TIniFile& ini, const QString& section, const QString& key, float gamma) {
    ini.WriteString(section, key, FloatToStrComma(static_cast<double>(gamma)));
}
} // namespace

// Only EnabledICC takes its default from the caller; ReadICMPreset passes false.
TColourSettings ReadICMKeys(const TIniFile& ini, const QString& section, bool enabledIccDefault) {
    TColourSettings icm;
    icm.ICCEnabled = ini.ReadBool(section, kEnabledICC, enabledIccDefault);
    icm.InputProfileEnabled = ini.ReadBool(section, kInputProfileEnabled, false);
    icm.InputProfile = ini.ReadString(section, kInputProfile, QString());
    icm.InputProfileFileName = ini.ReadString(section, kInputProfileFileName, QString());
    icm.OutputProfileEnabled = ini.ReadBool(section, kOutputProfileEnabled, false);
    icm.OutputProfile = ini.ReadString(section, kOutputProfile, QString());
    icm.OutputProfileFileName = ini.ReadString(section, kOutputProfileFileName, QString());
    icm.Method = ini.ReadInteger(section, kMethod, 0);
    icm.BlackCompensation = ini.ReadBool(section, kBlackCompensation, false);
    icm.GammaEnabled = ini.ReadBool(section, kEnabledGamma, false);
    icm.RedGamma = ReadGamma(ini, section, kRedGamma);
    icm.GreenGamma = ReadGamma(ini, section, kGreenGamma);
    icm.BlueGamma = ReadGamma(ini, section, kBlueGamma);
    return icm;
}

// The same keys as ReadICMKeys reads; a field added to TColourSettings needs a key in both.
void WriteICMKeys(TIniFile& ini, const QString& section, const TColourSettings& icm) {
    ini.WriteBool(section, kEnabledICC, icm.ICCEnabled);
    ini.WriteBool(section, kInputProfileEnabled, icm.InputProfileEnabled);
    ini.WriteString(section, kInputProfile, icm.InputProfile);
    ini.WriteString(section, kInputProfileFileName, icm.InputProfileFileName);
    ini.WriteBool(section, kOutputProfileEnabled, icm.OutputProfileEnabled);
    ini.WriteString(section, kOutputProfile, icm.OutputProfile);
    ini.WriteString(section, kOutputProfileFileName, icm.OutputProfileFileName);
    ini.WriteInteger(section, kMethod, icm.Method);
    ini.WriteBool(section, kBlackCompensation, icm.BlackCompensation);
    ini.WriteBool(section, kEnabledGamma, icm.GammaEnabled);
    WriteGamma(ini, section, kRedGamma, icm.RedGamma);
    WriteGamma(ini, section, kGreenGamma, icm.GreenGamma);
    WriteGamma(ini, section, kBlueGamma, icm.BlueGamma);
}

TColourSettings ReadICMPreset(const QString& fileName) {
    // The temporary TIniFile lives until ReadICMKeys has returned its copy of the settings.
    return ReadICMKeys(TIniFile(fileName), kPresetSection, false);
}

void WriteICMPreset(const QString& fileName, const TColourSettings& icm) {
    // A preset holds the Main section alone, written through this object.
    TIniFile ini(fileName);
    WriteICMKeys(ini, kPresetSection, icm);
}
