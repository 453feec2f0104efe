/*
 * Gives Russian labels for a queue's options and values. TPpdTranslations scans a PPD's raw text
 * for "*ru_RU." and "*ru." lines and stores them under "option/choice" keys, which Text looks up
 * in the same form. The IPP helpers use fixed tables for the options CUPS knows by keyword. Read
 * checks the file's size before passing its bytes to Parse.
 */
#include "core/printing/DriverTexts.h"

#include <QFile>
#include <cups/cups.h>

using namespace Qt::StringLiterals;

namespace DriverTexts {

namespace {
// The longest PPD read for its translations; drivers' PPDs are far smaller.
constexpr qint64 kMaxPpdBytes = 16 * 1024 * 1024;

QByteArray Key(const QByteArray& option, const QByteArray& choice) {
    // An option's own text has an empty choice: "MediaType/" for the option, "MediaType/Glossy"
    // for one of its choices.
    return option + '/' + choice;
}
} // namespace

TPpdTranslations TPpdTranslations::Read(const QString& path) {
    QFile file(path);
    // A file that cannot be opened, or that is larger than 16 MiB, gives an empty set of
    // translations rather than an error.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPpdBytes)
        return {};
    return Parse(file.readAll());
}

TPpdTranslations TPpdTranslations::Parse(const QByteArray& text) {
    TPpdTranslations result;
    // A line of the country's own dialect wins over one of the language as a whole.
    QHash<QByteArray, bool> fromCountry;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        bool country = false;
        qsizetype start = 0;
        if (line.startsWith("*ru_RU.")) {
            country = true;
            // 7 and 4 are the lengths of "*ru_RU." and "*ru.", so start points at the keyword.
            start = 7;
        } else if (line.startsWith("*ru.")) {
            start = 4;
        } else {
            continue;
        }
        // Example: "*ru.MediaType Glossy/Глянцевая: ..." gives keyword MediaType, name Glossy and
        // text Глянцевая. "*ru.Translation MediaType/Тип бумаги:" gives key "MediaType/". Each
        // search begins at the previous mark, and a line missing any of the three marks is
        // skipped.
        const qsizetype space = line.indexOf(' ', start);
        const qsizetype slash = line.indexOf('/', space);
        const qsizetype colon = line.indexOf(':', slash);
        if (space < 0 || slash < 0 || colon < 0)
            continue;
        const QByteArray keyword = line.mid(start, space - start);
        const QByteArray name = line.mid(space + 1, slash - space - 1).trimmed();
        const QString translated = QString::fromUtf8(line.mid(slash + 1, colon - slash - 1)).trimmed();
        if (keyword.isEmpty() || name.isEmpty() || translated.isEmpty())
            continue;
        const QByteArray key = keyword == "Translation" ? Key(name, {}) : Key(keyword, name);
        // A "ru" line never replaces an earlier "ru_RU" line for the same key. A "ru_RU" line
        // replaces either kind, and among lines of the same rank the last one wins.
        if (!country && fromCountry.value(key))
            continue;
        result.m_texts.insert(key, translated);
        fromCountry.insert(key, country);
    }
    return result;
}

QString TPpdTranslations::Text(const QByteArray& option, const QByteArray& choice) const {
    return m_texts.value(Key(option, choice));
}

bool CupsSpeaksRussian() {
    const cups_lang_t* language = cupsLangDefault();
    // Only the first two letters of CUPS's default language are compared, so "ru" and "ru_RU" both
    // count.
    return language != nullptr && qstrncmp(language->language, "ru", 2) == 0;
}

QString IppOptionLabel(const QString& keyword) {
    static const QHash<QString, QString> labels{
        {u"media-type"_s, u"Тип бумаги"_s},
        {u"print-quality"_s, u"Качество печати"_s},
        {u"printer-resolution"_s, u"Разрешение"_s},
        {u"print-color-mode"_s, u"Цветность"_s},
    };
    return labels.value(keyword, keyword);
}

QString IppValueLabel(const QString& keyword, const QString& value) {
    static const QHash<QString, QString> qualities{
        {u"3"_s, u"Черновое"_s}, {u"4"_s, u"Обычное"_s}, {u"5"_s, u"Высокое"_s}};
    static const QHash<QString, QString> colourModes{
        {u"auto"_s, u"Автоматически"_s},
        {u"color"_s, u"Цветная"_s},
        {u"monochrome"_s, u"Чёрно-белая"_s},
        {u"bi-level"_s, u"Чёрно-белая без полутонов"_s},
        {u"process-monochrome"_s, u"Чёрно-белая (составным чёрным)"_s}};
    static const QHash<QString, QString> mediaTypes{
        {u"auto"_s, u"Автоматически"_s},
        {u"stationery"_s, u"Обычная бумага"_s},
        {u"stationery-heavyweight"_s, u"Плотная бумага"_s},
        {u"stationery-lightweight"_s, u"Тонкая бумага"_s},
        {u"photographic"_s, u"Фотобумага"_s},
        {u"photographic-glossy"_s, u"Глянцевая фотобумага"_s},
        {u"photographic-high-gloss"_s, u"Фотобумага высокого глянца"_s},
        {u"photographic-semi-gloss"_s, u"Полуглянцевая фотобумага"_s},
        {u"photographic-satin"_s, u"Сатиновая фотобумага"_s},
        {u"photographic-matte"_s, u"Матовая фотобумага"_s},
        {u"photographic-film"_s, u"Фотоплёнка"_s},
        {u"cardstock"_s, u"Картон"_s},
        {u"envelope"_s, u"Конверт"_s},
        {u"labels"_s, u"Наклейки"_s},
        {u"transparency"_s, u"Прозрачная плёнка"_s},
        {u"disc"_s, u"Диск"_s}};
    // Only three keywords have value tables. printer-resolution, and any keyword not listed,
    // always fall through to the hyphen-to-space text below.
    const QHash<QString, QString>* table = nullptr;
    if (keyword == u"print-quality"_s)
        table = &qualities;
    else if (keyword == u"print-color-mode"_s)
        table = &colourModes;
    else if (keyword == u"media-type"_s)
        table = &mediaTypes;
    if (table != nullptr) {
        if (const auto found = table->constFind(value); found != table->cend())
            return *found;
    }
    // Example: "photographic-glossy" under an unlisted keyword becomes "photographic glossy".
    QString words = value;
    words.replace(u'-', u' ');
    return words;
}

} // namespace DriverTexts
