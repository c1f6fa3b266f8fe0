#include "QuickFilePanels.h"

#include "util/Localization.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>
#include <QWindow>

#include <QCoro/QCoroSignal>

namespace {

// Turns a dialog's accepted() and rejected() into one signal with the outcome.
class PanelOutcome : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void finished(bool accepted);
public slots:
    void accept() { emit finished(true); }
    void reject() { emit finished(false); }
};

} // namespace

QString QuickFilePanels::startFolder()
{
    // A folder that does not exist would be named in the dialog's path bar while
    // it lists another one (Qt's dialog cannot show a missing folder).
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir())
        return downloads;
    return QDir::homePath();
}

QCoro::Task<std::optional<QString>> QuickFilePanels::proposeSaveFile(QString name)
{
    // The proposed name goes in as the selected file, in the start folder. Qt's own
    // dialog reads "Open" in every mode and has no title unless told.
    const QString folder = startFolder();
    return run(QStringLiteral("qrc:/Velloran/Components/ThemedFileDialog.qml"),
               {{QStringLiteral("fileMode"), 2 /* FileDialog.SaveFile */},
                {QStringLiteral("title"), QStringLiteral("Save\u2026")},
                {QStringLiteral("acceptLabel"), L(QStringLiteral("Save"))},
                {QStringLiteral("currentFolder"), QUrl::fromLocalFile(folder)},
                {QStringLiteral("selectedFile"), QUrl::fromLocalFile(QDir(folder).filePath(name))}},
               "selectedFile");
}

QCoro::Task<std::optional<QString>> QuickFilePanels::chooseFolder(QString acceptLabel)
{
    return run(QStringLiteral("qrc:/Velloran/Components/ThemedFolderDialog.qml"),
               {{QStringLiteral("title"), QStringLiteral("Save\u2026")},
                {QStringLiteral("acceptLabel"), acceptLabel},
                {QStringLiteral("currentFolder"), QUrl::fromLocalFile(startFolder())}},
               "selectedFolder");
}

QCoro::Task<std::optional<QString>> QuickFilePanels::run(QString source, QVariantMap properties,
                                                         QByteArray urlProperty)
{
    if (!m_engine)
        co_return std::nullopt;
    QWindow *window = QGuiApplication::focusWindow();
    if (!window && !QGuiApplication::topLevelWindows().isEmpty())
        window = QGuiApplication::topLevelWindows().constFirst();
    properties.insert(QStringLiteral("parentWindow"), QVariant::fromValue(window));
    QQmlComponent component(m_engine, QUrl(source));
    QPointer<QObject> dialog = component.createWithInitialProperties(properties);
    if (!dialog) {
        qWarning("file panel: %s", qPrintable(component.errorString()));
        co_return std::nullopt;
    }
    auto *outcome = new PanelOutcome(dialog);
    QObject::connect(dialog, SIGNAL(accepted()), outcome, SLOT(accept()));
    QObject::connect(dialog, SIGNAL(rejected()), outcome, SLOT(reject()));
    QMetaObject::invokeMethod(dialog, "open");
    const bool accepted = co_await qCoro(outcome, &PanelOutcome::finished);
    if (!dialog)
        co_return std::nullopt;
    const QUrl url = dialog->property(urlProperty.constData()).toUrl();
    dialog->deleteLater();
    if (!accepted || !url.isLocalFile())
        co_return std::nullopt;
    co_return url.toLocalFile();
}

#include "QuickFilePanels.moc"
