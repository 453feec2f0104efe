#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// The names of a queue's options, values and papers as the operator reads them: in Russian, the
// window's language. A driver's own Russian is used where it has one (a PPD's "*ru.Translation" and
// "*ru.<Option>" lines, or CUPS's localisation when it speaks Russian); the options CUPS knows by their
// IPP keywords have Russian names of their own here.
namespace DriverTexts {

// A PPD's Russian texts: its "*ru.Translation <Option>/<text>" and "*ru.<Option> <choice>/<text>" lines
// ("ru_RU." before "ru."). Read from the file's text, as libcups keeps only the translations of the
// process's own locale.
class TPpdTranslations {
public:
    // Reads them from the PPD's text (none from a file that cannot be read).
    static TPpdTranslations Read(const QString& path);
    // Reads them from lines of a PPD.
    static TPpdTranslations Parse(const QByteArray& text);

    // The text of an option (choice empty) or of one of its choices; empty when the PPD has none.
    QString Text(const QByteArray& option, const QByteArray& choice = {}) const;

private:
    QHash<QByteArray, QString> m_texts; // "<option>/<choice>" → text
};

// Whether CUPS's own texts are in the operator's language.
bool CupsSpeaksRussian();

// "media-type" → "Тип бумаги"; an unknown keyword is shown as it is.
QString IppOptionLabel(const QString& keyword);
// "photographic-glossy" of "media-type" → "Глянцевая фотобумага"; "4" of "print-quality" → "Обычное".
// An unknown value is shown as its keyword, words separated ("custom-paper" → "custom paper").
QString IppValueLabel(const QString& keyword, const QString& value);

} // namespace DriverTexts
