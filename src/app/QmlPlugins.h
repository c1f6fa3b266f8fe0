// The app's static QML modules. Include once in each executable that loads
// the app's QML (the app and the screen tests).
#pragma once

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Velloran_AppPlugin)
Q_IMPORT_QML_PLUGIN(Velloran_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Velloran_VoicePlugin)
Q_IMPORT_QML_PLUGIN(Velloran_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Velloran_SignInPlugin)
Q_IMPORT_QML_PLUGIN(Velloran_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Velloran_NewChatPlugin)
Q_IMPORT_QML_PLUGIN(Velloran_UsagePlugin)
Q_IMPORT_QML_PLUGIN(Velloran_FleetPlugin)
Q_IMPORT_QML_PLUGIN(Velloran_ProfilePlugin)
Q_IMPORT_QML_PLUGIN(Velloran_WebPreviewPlugin)
Q_IMPORT_QML_PLUGIN(Velloran_MacPlugin)
