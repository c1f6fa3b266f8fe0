// Project files: CLAUDE.md and the .env files of a conversation's working folder.
// Reads follow the host's "next" offsets until it says the file ended; writes cut
// the text into pieces that never split a character and send them strictly one
// after another (the first replaces the file, the others append), staged on the
// host when there are several. File contents are never logged.
#include "store/Store.h"

#include "store/ReplyReader.h"
#include "util/TextChunks.h"

#include <QUuid>

QCoro::Task<std::optional<Store::ProjectFileRead>> Store::readProjectFile(QString op, qint64 chatId,
                                                                          std::optional<QString> name)
{
    ProjectFileRead result;
    result.complete = false;
    qint64 offset = 0;
    for (int request = 0; request < projectFileReadLimit; ++request) {
        QJsonObject extra;
        extra.insert(QStringLiteral("chatId"), chatId);
        if (name)
            extra.insert(QStringLiteral("name"), *name);
        extra.insert(QStringLiteral("offset"), offset);
        const auto reply = co_await ccRequest(op, QString(), extra);
        if (!reply)
            co_return std::nullopt;
        const ReplyReader r(*reply);
        if (const auto err = r.errText()) {
            // A missing file reads as empty; any other error is a failure.
            if (*err == QLatin1String("not a file"))
                co_return ProjectFileRead{};
            co_return std::nullopt;
        }
        result.text += r.text(QStringLiteral("text")).value_or(QString());
        const qint64 next = r.number(QStringLiteral("next")).value_or(offset);
        const auto eof = r.flag(QStringLiteral("eof"));
        if (!eof || *eof || next <= offset) {
            result.complete = true;
            co_return result;
        }
        offset = next;
    }
    // The limit was reached with more to come: the text is cut short.
    co_return result;
}

// A write of several pieces is staged: every piece carries "stage" (the same
// random id), which asks the host to write it to a temporary file of its own
// beside the target instead of the target itself, and the last piece also carries
// "commit": true, which asks it to put that file in the target's place once the
// piece is added. So the file changes at once and whole, or not at all: a piece
// that fails leaves the old content. A host that knows neither key writes the
// pieces into the target as before ("append" keeps its meaning in both). A write
// of one piece carries neither key.
QCoro::Task<bool> Store::writeProjectFile(QString op, qint64 chatId, std::optional<QString> name, QString content)
{
    QStringList pieces = chunkUTF8(content, projectFilePieceBytes);
    // An empty content still replaces the file, with one empty piece.
    if (pieces.isEmpty())
        pieces << QString();
    const QString stage =
        pieces.size() > 1 ? QUuid::createUuid().toString(QUuid::WithoutBraces) : QString();
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        QJsonObject extra;
        extra.insert(QStringLiteral("chatId"), chatId);
        if (name)
            extra.insert(QStringLiteral("name"), *name);
        extra.insert(QStringLiteral("content"), pieces.at(i));
        extra.insert(QStringLiteral("append"), i > 0);
        if (!stage.isEmpty()) {
            extra.insert(QStringLiteral("stage"), stage);
            if (i == pieces.size() - 1)
                extra.insert(QStringLiteral("commit"), true);
        }
        const auto reply = co_await ccRequest(op, QString(), extra);
        // An unconfirmed piece ends the write.
        if (!reply || ReplyReader(*reply).flag(QStringLiteral("ok")) != true)
            co_return false;
    }
    co_return true;
}

QCoro::Task<std::optional<Store::ProjectFileRead>> Store::ccReadClaudeMd(qint64 chatId)
{
    co_return co_await readProjectFile(QStringLiteral("readclaudemd"), chatId, std::nullopt);
}

QCoro::Task<std::optional<Store::ProjectFileRead>> Store::ccReadEnvFile(qint64 chatId, QString name)
{
    co_return co_await readProjectFile(QStringLiteral("readenvfile"), chatId, name);
}

QCoro::Task<bool> Store::ccWriteClaudeMd(qint64 chatId, QString content)
{
    co_return co_await writeProjectFile(QStringLiteral("writeclaudemd"), chatId, std::nullopt, content);
}

QCoro::Task<bool> Store::ccWriteEnvFile(qint64 chatId, QString name, QString content)
{
    co_return co_await writeProjectFile(QStringLiteral("writeenvfile"), chatId, name, content);
}

QCoro::Task<std::optional<QStringList>> Store::ccListEnvFiles(qint64 chatId)
{
    QJsonObject extra;
    extra.insert(QStringLiteral("chatId"), chatId);
    const auto reply = co_await ccRequest(QStringLiteral("listenvfiles"), QString(), extra);
    if (!reply)
        co_return std::nullopt;
    const ReplyReader r(*reply);
    if (r.hasKey(QStringLiteral("err")))
        co_return std::nullopt;
    co_return r.texts(QStringLiteral("files")).value_or(QStringList());
}
