#pragma once

#include <QString>

class TIniFile;

// The colour settings of one printer of one format: the ICC transform, its profiles and intent, and
// the per-channel gamma that follows it.
struct TColourSettings {
    bool ICCEnabled = false;
    bool InputProfileEnabled = false;
    QString InputProfile; // the profile's description, or the path of a file browsed to
    QString InputProfileFileName;
    bool OutputProfileEnabled = false;
    QString OutputProfile;
    QString OutputProfileFileName;
    qint32 Method = 0; // position in the engine's list of rendering intents
    bool BlackCompensation = false;
    bool GammaEnabled = false;
    float RedGamma = 0;
    float GreenGamma = 0;
    float BlueGamma = 0;

    bool operator==(const TColourSettings&) const = default;
};

// The colour settings of the printer last loaded on the format page or prepared for printing.
extern TColourSettings CurrentICM;

// The thirteen colour keys of one section, in their fixed order. Missing or malformed values take their
// defaults: EnabledICC the given default, other flags off, texts empty, Method 0, gammas 1.
TColourSettings ReadICMKeys(const TIniFile& ini, const QString& section, bool enabledIccDefault);
// Writes the thirteen keys in their order; a key that cannot be written throws TIniWriteError.
void WriteICMKeys(TIniFile& ini, const QString& section, const TColourSettings& icm);

// Preset files (extension "qarnsICMp"): the thirteen keys in section "Main".
inline const QString kICMPresetExtension = QStringLiteral("qarnsICMp");
TColourSettings ReadICMPreset(const QString& fileName);
void WriteICMPreset(const QString& fileName, const TColourSettings& icm);
