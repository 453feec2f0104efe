#pragma once

#include "core/printing/PrintSystem.h"
#include "core/printing/SettingsBlock.h"

#include <QString>

// What a settings block asks of a driver, option by option. Public DEVMODE fields whose dmFields flag
// is set take precedence over entries of the private part; a setting neither holds is the driver's
// default. The mapping:
//   paper               dmPaperSize (DM_PAPERSIZE): a paper code of the driver's paper list, with the
//                       private entry "media" naming the paper by the queue's own keyword for it
//                       (TPaper::Media); the keyword decides, the code serves blocks without it
//   orientation         dmOrientation (DM_ORIENTATION): DMORIENT_PORTRAIT / DMORIENT_LANDSCAPE
//   copies              dmCopies (DM_COPIES)
//   print-quality       dmPrintQuality (DM_PRINTQUALITY) when negative: DMRES_DRAFT/LOW -> "3",
//                       DMRES_MEDIUM -> "4", DMRES_HIGH -> "5"
//   printer-resolution  dmPrintQuality when positive (x dpi) with dmYResolution (DM_YRESOLUTION,
//                       y dpi; x when not set) -> "600dpi" or "600x1200dpi"
//   print-color-mode    dmColor (DM_COLOR): DMCOLOR_MONOCHROME -> "monochrome", DMCOLOR_COLOR -> "color"
//   media-type          dmMediaType (DM_MEDIATYPE): 256 + the index of the choice in the driver's
//                       media-type option
//   anything else       the private part's "keyword=value" entries (a PPD queue's own options)

namespace SettingsBlockOptions {
// The keywords with a public field.
inline const QString kPrintQuality = QStringLiteral("print-quality");
inline const QString kResolution = QStringLiteral("printer-resolution");
inline const QString kColorMode = QStringLiteral("print-color-mode");
inline const QString kMediaType = QStringLiteral("media-type");

// Whether a keyword is a job-control attribute (how many, which pages, which paper, when, how laid
// out): the job decides those by its own fields, a settings block never does.
bool IsJobControl(const QString& keyword);
// Whether the driver declares that option and offers that value (an option without a list of choices
// takes any value).
bool Offers(const IPrinterDriver& driver, const QString& keyword, const QString& value);

// The value the block asks for an option of the driver; empty when the driver has no such option.
QString Value(const IPrinterDriver& driver, const TSettingsBlock& devMode, const QString& keyword);
// Records a value for an option: in its public field (setting the flag) or in the private part.
// False when it cannot be stored (not among the choices, or the private part is full).
bool SetValue(const IPrinterDriver& driver, TSettingsBlock& devMode, const QString& keyword,
              const QString& value);

// The private entry that names the block's paper.
inline const QString kPaper = QStringLiteral("media");

// The index in driver.Papers() of the paper the block asks for. With DM_PAPERSIZE: the paper its
// "media" entry names, or in a block without that entry the paper of the dmPaperSize code (the
// driver's default when the code is unknown). Without DM_PAPERSIZE: the driver's default paper.
// -1 when the driver has no papers, or no longer offers the paper the block names.
int PaperIndex(const IPrinterDriver& driver, const TSettingsBlock& devMode);
// The keyword of the paper the block names that the driver no longer offers; empty when the block's
// paper is there (or it names none).
QString MissingPaper(const IPrinterDriver& driver, const TSettingsBlock& devMode);
// Selects a paper: dmPaperSize := its code (DM_PAPERSIZE) and the "media" entry := its keyword. When
// the entry does not fit (or the paper has no keyword) the block keeps no entry: the code decides.
void SetPaper(TSettingsBlock& devMode, const TPaper& paper);
// Selects a paper by its code alone, as blocks were written before they named their paper: the code
// decides.
void SetPaperCode(TSettingsBlock& devMode, quint16 code);
bool IsLandscape(const TSettingsBlock& devMode);
void SetLandscape(TSettingsBlock& devMode, bool landscape);
// The resolution the block asks for (dots per inch); the driver's default when it asks none.
int XDpi(const IPrinterDriver& driver, const TSettingsBlock& devMode);
int YDpi(const IPrinterDriver& driver, const TSettingsBlock& devMode);
} // namespace SettingsBlockOptions
