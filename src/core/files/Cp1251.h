#pragma once

#include <QByteArray>
#include <QString>

// Windows-1251, the code page in which Windows order software writes Russian text.
QString DecodeCp1251(const QByteArray& bytes);
// Returns false (and leaves out nothing: out is still filled with '?' for each such character)
// when the text holds a character the code page lacks.
bool EncodeCp1251(const QString& text, QByteArray& out);
