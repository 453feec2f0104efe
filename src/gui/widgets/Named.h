#pragma once

#include <QString>

// Gives a control the name the program's code knows it by (tests find it by that name).
template <typename W> W* Named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}
