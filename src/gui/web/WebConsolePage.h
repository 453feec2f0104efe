#pragma once

#include "core/system/AppSettings.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

// The window's page "Веб-консоль": whether the console serves, where (Address, Port), its address as a
// link, the console's password ("Задать пароль…": asked twice, only its hash stored) and the API's
// tokens ("Создать токен" shows a new token once and stores its hash; "Удалить"). Enabled, Address and
// Port are the window's settings (SettingsFile); the password and the tokens are written to the
// settings file as soon as they change. While no password is set the page says that only this computer
// can connect.
class TWebConsolePage : public QWidget {
    Q_OBJECT
public:
    explicit TWebConsolePage(QWidget* parent = nullptr);

    // Shows these settings (the password and tokens as the settings file holds them now), telling nobody.
    void SetSettings(const TWebSettings& settings);
    // Enabled, Address and Port as the page shows them.
    TWebSettings Settings() const;
    // Another box of the console's settings (the webhooks'), placed below the page's own.
    void AddSection(QWidget* section);

    // The controls, for the tests.
    QCheckBox* cbWebEnabled = nullptr;
    QLineEdit* edWebAddress = nullptr;
    QSpinBox* seWebPort = nullptr;
    QLabel* lbWebUrl = nullptr;
    QLabel* lbWebNoPassword = nullptr;
    QPushButton* btWebPassword = nullptr;
    QListWidget* lbWebTokens = nullptr;
    QPushButton* btWebNewToken = nullptr;
    QPushButton* btWebDeleteToken = nullptr;

Q_SIGNALS:
    // The operator changed Enabled, Address or Port.
    void settingsChanged(const TWebSettings& settings);
    // A password was set (where the console may listen depends on it).
    void passwordChanged();

private:
    void SetPassword();
    void CreateToken();
    void DeleteToken();
    // The link, the notice and the token list as the settings file holds them now.
    void Refresh();
    void Changed();

    bool m_showing = false; // SetSettings is filling the controls
};
